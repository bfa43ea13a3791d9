package com.velmora.toolbox.parnex.nativedkorrin;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.net.URL;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.util.Locale;

/**
 * Loads the native half of this package once, on first use of either class.
 *
 * <p>The order, first match wins:
 * <ol>
 * <li>the file that the system property {@code pnxprocess.library} names, and
 * nothing else if that fails; where another class loader has loaded that file
 * already, a private copy of it;
 * <li>the copy this jar carries for the running OS and architecture, extracted
 * into a private directory under {@code pnxprocess.tmpdir} (default
 * {@code java.io.tmpdir});
 * <li>{@code System.loadLibrary("pnxprocess")} from {@code java.library.path},
 * where the jar carries no copy for this platform or its copy did not load;
 * where another class loader has loaded that file already, a private copy;
 * <li>one {@link UnsatisfiedLinkError} that says what was tried and how to
 * supply a library.
 * </ol>
 *
 * <p>Every failure is one {@code UnsatisfiedLinkError} whose message says what
 * was tried, where, why it failed, and what to do about it. With
 * {@code -Dpnxprocess.debug=true} each step is traced on {@code System.err}.
 */
final class NativeLibrary {
    static final String NAME = "pnxprocess";
    static final String LIBRARY_PROPERTY = "pnxprocess.library";
    static final String TMPDIR_PROPERTY = "pnxprocess.tmpdir";
    static final String DEBUG_PROPERTY = "pnxprocess.debug";

    /** The trace that -Dpnxprocess.debug=true turns on: one line a step, on System.err. */
    static final class Trace {
        private final boolean on;

        Trace(boolean on) {
            this.on = on;
        }

        void say(String step) {
            if (on) {
                System.err.println("pnxprocess: " + step);
            }
        }
    }

    private static final Trace TRACE = new Trace(Boolean.getBoolean(DEBUG_PROPERTY));

    /** Where the bundled copies live inside the jar, one folder per platform. */
    static final String RESOURCE_ROOT = "natives/";

    private static final String loadedFrom;

    static {
        loadedFrom = load();
    }

    private NativeLibrary() {}

    /** Forces the class initialiser, and with it the library load. */
    static void ensureLoaded() {}

    /** The file that was loaded, or "java.library.path" when the VM found it there. */
    static String loadedFrom() {
        return loadedFrom;
    }

    /**
     * The platform folder name, such as linux-x86_64, or null where the jar can
     * carry nothing that runs: another OS or processor, or a Linux whose C
     * library is musl, since the bundled Linux libraries need glibc.
     */
    static String platform(String osName, String osArch, boolean musl) {
        String os = osName.toLowerCase(Locale.ROOT);
        String arch = osArch.toLowerCase(Locale.ROOT);
        boolean x64 = arch.equals("amd64") || arch.equals("x86_64");
        if (os.startsWith("linux") && x64 && !musl) {
            return "linux-x86_64";
        }
        if (os.startsWith("linux") && arch.equals("aarch64") && !musl) {
            return "linux-aarch64";
        }
        if (os.startsWith("windows") && x64) {
            return "windows-x86_64";
        }
        return null;
    }

    /**
     * True when the system under {@code root} has musl's dynamic loader and not
     * glibc's, as on Alpine Linux. Looks only at the usual places of the two
     * loaders for x86-64 and AArch64.
     */
    static boolean isMusl(Path root) {
        String[] glibc = {"lib64/ld-linux-x86-64.so.2", "lib/x86_64-linux-gnu/ld-linux-x86-64.so.2",
            "lib/ld-linux-x86-64.so.2", "lib/ld-linux-aarch64.so.1", "lib/aarch64-linux-gnu/ld-linux-aarch64.so.1"};
        String[] musl = {"lib/ld-musl-x86_64.so.1", "lib/ld-musl-aarch64.so.1"};
        return anyExists(root, musl) && !anyExists(root, glibc);
    }

    private static boolean anyExists(Path root, String[] names) {
        for (String name : names) {
            if (Files.exists(root.resolve(name))) {
                return true;
            }
        }
        return false;
    }

    private static String load() {
        String named = System.getProperty(LIBRARY_PROPERTY, "");
        if (!named.isEmpty()) {
            return loadNamed(named);
        }
        String osName = System.getProperty("os.name");
        String osArch = System.getProperty("os.arch");
        boolean musl = osName.toLowerCase(Locale.ROOT).startsWith("linux") && isMusl(Path.of("/"));
        String platform = platform(osName, osArch, musl);
        String fileName = System.mapLibraryName(NAME);
        URL bundled = platform == null ? null
                : NativeLibrary.class.getResource(RESOURCE_ROOT + platform + "/" + fileName);
        TRACE.say("platform " + platform + " (" + osName + " on " + osArch + (musl ? ", musl" : "")
                + "); the jar's copy: " + (bundled == null ? "none" : bundled));
        if (bundled != null) {
            return loadBundled(bundled, platform, fileName);
        }
        try {
            return loadFromLibraryPath();
        } catch (UnsatisfiedLinkError notFound) {
            String where = osName + (musl ? " (musl libc; the bundled Linux libraries need glibc)" : "")
                    + " on " + osArch;
            throw failure("pnxprocess has no native library for " + where
                    + " in its jar, and System.loadLibrary(\"" + NAME + "\") found none: " + notFound.getMessage()
                    + ". Build " + fileName + " for this platform, then name the file with -D"
                    + LIBRARY_PROPERTY + "=FILE or put its directory on java.library.path (-Djava.library.path=DIR)",
                    notFound);
        }
    }

    private static String loadNamed(String named) {
        Path file = Path.of(named).toAbsolutePath();
        String what = "pnxprocess could not load the native library that -D" + LIBRARY_PROPERTY + " names, " + file;
        String remedy = ". Point " + LIBRARY_PROPERTY + " at a " + System.mapLibraryName(NAME) + " built for "
                + System.getProperty("os.name") + " on " + System.getProperty("os.arch")
                + ", or remove the property to use the copy in the jar";
        TRACE.say("-D" + LIBRARY_PROPERTY + " names " + file);
        if (!Files.isRegularFile(file)) {
            throw failure(what + ": " + (Files.exists(file) ? "it is not a regular file" : "there is no such file")
                    + remedy, null);
        }
        try {
            System.load(file.toString());
            TRACE.say("loaded " + file);
            return file.toString();
        } catch (UnsatisfiedLinkError e) {
            if (!loadedByAnotherClassLoader(e)) {
                throw failure(what + ": " + e.getMessage() + remedy, e);
            }
            try {
                return loadPrivateCopy(file);
            } catch (IOException | UnsatisfiedLinkError copyFailed) {
                throw failure(what + ": another class loader has loaded it, and a private copy of it for this"
                        + " one could not be loaded: " + copyFailed.getMessage() + remedy, copyFailed);
            }
        }
    }

    /**
     * System.loadLibrary; where another class loader has loaded that file
     * already, a private copy of it, so that this class loader has a
     * registry of its own too.
     */
    private static String loadFromLibraryPath() {
        String path = System.getProperty("java.library.path", "");
        TRACE.say("trying System.loadLibrary(\"" + NAME + "\") on java.library.path " + path);
        try {
            System.loadLibrary(NAME);
            TRACE.say("loaded " + NAME + " from java.library.path");
            return "java.library.path";
        } catch (UnsatisfiedLinkError e) {
            Path found = loadedByAnotherClassLoader(e) ? onLibraryPath(path) : null;
            if (found == null) {
                throw e;
            }
            try {
                return loadPrivateCopy(found);
            } catch (IOException | UnsatisfiedLinkError copyFailed) {
                throw failure(e.getMessage() + ", and a private copy of " + found
                        + " for this class loader could not be loaded: " + copyFailed.getMessage(), copyFailed);
            }
        }
    }

    /** The JDK lets one class loader load a library file; any other gets this error for it. */
    private static boolean loadedByAnotherClassLoader(UnsatisfiedLinkError e) {
        return String.valueOf(e.getMessage()).contains("already loaded in another classloader");
    }

    /** The first file of this library's name in the directories of the library path, or null. */
    private static Path onLibraryPath(String path) {
        for (String dir : path.split(File.pathSeparator)) {
            if (!dir.isEmpty()) {
                Path file = Path.of(dir, System.mapLibraryName(NAME)).toAbsolutePath();
                if (Files.isRegularFile(file)) {
                    return file;
                }
            }
        }
        return null;
    }

    /** A copy of file, made and loaded as the jar's copy is, for a class loader of its own. */
    private static String loadPrivateCopy(Path file) throws IOException {
        TRACE.say(file + " is loaded by another class loader; loading a private copy");
        ExtractionDirectory directory = ExtractionDirectory.create(extractionBase(), TRACE);
        Path copy;
        try (InputStream in = Files.newInputStream(file)) {
            copy = directory.extract(in, file.getFileName().toString());
            System.load(copy.toString());
        } catch (IOException | RuntimeException | UnsatisfiedLinkError e) {
            directory.remove();
            throw e;
        }
        TRACE.say("loaded " + copy + ", a copy of " + file);
        directory.loaded(copy);
        return copy.toString();
    }

    /** The base directory of the extraction: pnxprocess.tmpdir, or else java.io.tmpdir. */
    private static Path extractionBase() {
        String configured = System.getProperty(TMPDIR_PROPERTY, "");
        return Path.of(configured.isEmpty() ? System.getProperty("java.io.tmpdir") : configured).toAbsolutePath();
    }

    private static String loadBundled(URL bundled, String platform, String fileName) {
        String source = System.getProperty(TMPDIR_PROPERTY, "").isEmpty() ? "java.io.tmpdir" : TMPDIR_PROPERTY;
        Path base = extractionBase();
        TRACE.say("extracting into " + base + " (" + source + ")");
        ExtractionDirectory directory;
        Path library;
        try {
            directory = ExtractionDirectory.create(base, TRACE);
        } catch (IOException e) {
            throw cannotExtract(platform, base, source, e);
        }
        try (InputStream in = bundled.openStream()) {
            library = directory.extract(in, fileName);
        } catch (IOException e) {
            directory.remove();
            throw cannotExtract(platform, directory.path(), "under " + source, e);
        }
        try {
            System.load(library.toString());
        } catch (UnsatisfiedLinkError e) {
            // Read while the copy is still there to be read.
            String cause = whyNotLoaded(library, base, source, fileName, e);
            TRACE.say("the jar's copy did not load: " + e.getMessage());
            directory.remove();
            try {
                return loadFromLibraryPath();
            } catch (UnsatisfiedLinkError alsoFailed) {
                UnsatisfiedLinkError error = failure("pnxprocess extracted its native library for " + platform
                        + " to " + library + " but could not load it: " + e.getMessage() + ". " + cause
                        + ". System.loadLibrary(\"" + NAME + "\") did not load one from java.library.path either: "
                        + alsoFailed.getMessage(), e);
                error.addSuppressed(alsoFailed);
                throw error;
            }
        }
        TRACE.say("loaded " + library);
        directory.loaded(library);
        return library.toString();
    }

    /**
     * Why the extracted copy did not load, with the remedy that fits that
     * cause alone: a glibc older than the one the copy needs, or a base
     * directory on a noexec mount. The loader's own error text is localised,
     * so it is consulted only where the mount flags cannot be read.
     */
    private static String whyNotLoaded(Path library, Path base, String source, String fileName,
            UnsatisfiedLinkError e) {
        String needed = LoadDiagnosis.glibcNeeded(library);
        String present = LoadDiagnosis.glibcOfThisProcess();
        if (needed != null && present != null && LoadDiagnosis.compareVersions(needed, present) > 0) {
            return "That library needs glibc " + needed + ", and this system has glibc " + present + ": build "
                    + fileName + " on this system, then name the file with -D" + LIBRARY_PROPERTY
                    + "=FILE or put its directory on java.library.path";
        }
        Boolean noexec = LoadDiagnosis.onNoexecMount(library.getParent());
        if (noexec == null ? String.valueOf(e.getMessage()).contains("failed to map segment") : noexec) {
            return "The directory " + base + " (" + source + ") is on a file system mounted noexec: set -D"
                    + TMPDIR_PROPERTY + " to a directory from which libraries may be loaded, or -D"
                    + LIBRARY_PROPERTY + " to a library file of your own";
        }
        return "Name a " + fileName + " built for this system with -D" + LIBRARY_PROPERTY
                + "=FILE, or put its directory on java.library.path";
    }

    /** The error for a directory the library could not be extracted into, with its cause and the remedy. */
    private static UnsatisfiedLinkError cannotExtract(String platform, Path into, String source, IOException e) {
        return failure("pnxprocess could not extract its native library for " + platform + " into " + into
                + " (" + source + "): " + describe(into, e) + ". Set -D" + TMPDIR_PROPERTY + " to a directory that"
                + " exists, that this user owns and may write to, and from which libraries may be loaded (not"
                + " mounted noexec), or set -D" + LIBRARY_PROPERTY + " to a library file of your own", e);
    }

    /** The cause of an extraction failure in words a user can act on. */
    private static String describe(Path directory, IOException e) {
        if (e instanceof ExtractionDirectory.UnsafeBaseException) {
            return e.getMessage();
        }
        if (e instanceof NoSuchFileException && !Files.exists(directory)) {
            return "the directory does not exist";
        }
        if (Files.exists(directory) && !Files.isDirectory(directory)) {
            return "it is not a directory";
        }
        if (e instanceof AccessDeniedException) {
            return "this user may not write to it (" + e + ")";
        }
        if (e instanceof FileSystemException && String.valueOf(((FileSystemException) e).getReason())
                .toLowerCase(Locale.ROOT).contains("read-only")) {
            return "it is on a read-only file system (" + e + ")";
        }
        return e.toString();
    }

    private static UnsatisfiedLinkError failure(String message, Throwable cause) {
        UnsatisfiedLinkError error = new UnsatisfiedLinkError(message);
        if (cause != null) {
            error.initCause(cause);
        }
        return error;
    }
}
