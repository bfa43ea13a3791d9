// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import java.io.ByteArrayInputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.net.URL;
import java.net.URLConnection;
import java.nio.charset.StandardCharsets;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.NotDirectoryException;
import java.nio.file.Path;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.Locale;
import java.util.function.Consumer;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;

/**
 * Loads the native half of this package once, on first use of either class.
 *
 * <p>The order, first match wins:
 * <ol>
 * <li>the file that the system property {@code pnxprocess.library} names, and
 * nothing else if that fails;
 * <li>the copy this jar carries for the running OS and architecture, if its
 * SHA-256 is the one the jar records, extracted into a private directory under
 * {@code pnxprocess.tmpdir} (default {@code java.io.tmpdir});
 * <li>{@code System.loadLibrary("pnxprocess")} from {@code java.library.path}.
 * </ol>
 * Where another class loader has loaded the named or found file already, a
 * private copy of it is loaded, so that each class loader has its own registry.
 *
 * <p>Every failure is one {@link UnsatisfiedLinkError} that says what was
 * tried, where, why it failed, and what to do. Each step is traced through
 * {@link System.Logger} at DEBUG, and with {@code -Dpnxprocess.debug=true}
 * on {@code System.err} as well.
 */
final class NativeLibrary {
    static final String NAME = "pnxprocess";
    static final String LIBRARY_PROPERTY = "pnxprocess.library";
    static final String TMPDIR_PROPERTY = "pnxprocess.tmpdir";
    static final String DEBUG_PROPERTY = "pnxprocess.debug";
    static final String FILE_NAME = System.mapLibraryName(NAME);
    /** Where the jar keeps its copies, one folder a platform, each with FILE.sha256, its digest in hex, beside it. */
    static final String RESOURCE_ROOT = "natives/";

    private static final boolean TRACE = Boolean.getBoolean(DEBUG_PROPERTY);
    private static final System.Logger LOGGER = System.getLogger(NativeLibrary.class.getPackageName());
    /**
     * The package that the natives' JNI names bind, in JNI's mangled form: a
     * relocating shader rewrites names written with dots or slashes, also in
     * string constants, and would rewrite this one with the package.
     */
    static final String JNI_PACKAGE = "com_velmora_toolbox_parnex_nativedkorrin";
    private static final String NAME_A_LIBRARY = "Name a " + FILE_NAME + " built for this system with -D"
            + LIBRARY_PROPERTY + "=FILE, or put its directory on java.library.path";
    private static final String SET_TMPDIR = "Set -D" + TMPDIR_PROPERTY + " to a directory that exists, that this"
            + " user owns and may write to, and from which libraries may be loaded (not mounted noexec), or set -D"
            + LIBRARY_PROPERTY + " to a library file of your own";
    /** The dynamic loader's words for a symbol version the C library lacks; glibc does not translate them. */
    private static final Pattern GLIBC_MISSING = Pattern.compile("(/\\S+): version `GLIBC_([0-9.]+)' not found");

    private static final String loadedFrom = loadOrFail();

    /** The jar's copy is not what the build put there. */
    static final class DamagedJarException extends IOException {
        private static final long serialVersionUID = 1L;

        DamagedJarException(String message, Throwable cause) {
            super(message, cause);
        }
    }

    private NativeLibrary() {}

    /** Forces the class initialiser, and with it the library load. */
    static void ensureLoaded() {}

    /** The file that was loaded, or "java.library.path" when the VM found it there. */
    static String loadedFrom() {
        return loadedFrom;
    }

    static void trace(String step) {
        if (TRACE) {
            System.err.println("pnxprocess: " + step);
        }
        LOGGER.log(System.Logger.Level.DEBUG, step);
    }

    /**
     * The error for a native that the loaded file does not define: it is
     * some other library, or its package was relocated. Each class calls a
     * harmless native of its own in its initialiser, so the first use of
     * either meets this, not a bare error at some later call.
     */
    static UnsatisfiedLinkError notThisPackagesLibrary(UnsatisfiedLinkError e) {
        return Availability.record(failure("pnxprocess loaded " + loadedFrom + ", but it does not define the"
                + " natives of " + NativeLibrary.class.getPackageName() + " (" + e.getMessage() + "). " + NAME_A_LIBRARY
                + ". A shaded jar must leave this package out of relocation: its natives are bound to its name", e));
    }

    /**
     * The platform folder name, such as linux-x86_64, or null where the jar can
     * carry nothing that runs: another OS or processor. On Linux the JVM's
     * os.arch names the folder: amd64 or x86_64, aarch64, arm (ARMv7 with
     * hard float), i386 or x86 (both linux-x86), ppc64le, s390x and riscv64.
     * A Linux whose C library is musl gets the musl build, such as
     * linux-musl-x86_64, on the two processors that have one, since the
     * others need glibc.
     */
    static String platform(String osName, String osArch, boolean musl) {
        String os = osName.toLowerCase(Locale.ROOT);
        String arch = osArch.toLowerCase(Locale.ROOT).replace("amd64", "x86_64");
        if (os.startsWith("windows")) {
            return arch.equals("x86_64") ? "windows-x86_64" : null;
        }
        if (!os.startsWith("linux")) {
            return null;
        }
        if (musl) {
            return arch.equals("x86_64") || arch.equals("aarch64") ? "linux-musl-" + arch : null;
        }
        switch (arch) {
            case "x86_64":
            case "aarch64":
            case "arm":
            case "ppc64le":
            case "s390x":
            case "riscv64":
                return "linux-" + arch;
            case "i386":
            case "x86":
                return "linux-x86";
            default:
                return null;
        }
    }

    /** True when the system under root has musl's dynamic loader and not glibc's, as Alpine Linux has. */
    static boolean isMusl(Path root) {
        return Stream.of("lib/ld-musl-x86_64.so.1", "lib/ld-musl-aarch64.so.1").anyMatch(l -> Files.exists(root.resolve(l)))
                && Stream.of("lib64/ld-linux-x86-64.so.2", "lib/x86_64-linux-gnu/ld-linux-x86-64.so.2",
                        "lib/ld-linux-x86-64.so.2", "lib/ld-linux-aarch64.so.1",
                        "lib/aarch64-linux-gnu/ld-linux-aarch64.so.1").noneMatch(l -> Files.exists(root.resolve(l)));
    }

    /** Any failure, a path the platform cannot encode among them, as the one UnsatisfiedLinkError. */
    private static String loadOrFail() {
        try {
            refuseRelocation(NativeLibrary.class.getPackageName());
            return load();
        } catch (RuntimeException e) {
            throw Availability.record(failure("pnxprocess could not load its native library: " + e, e));
        } catch (UnsatisfiedLinkError e) {
            throw Availability.record(e);
        }
    }

    /**
     * Fails before anything is loaded where a shading tool has moved these
     * classes to another package: the natives are bound by their JNI names to
     * the original package, and without JNI_OnLoad they cannot be registered
     * under another.
     */
    private static void refuseRelocation(String actual) {
        String original = JNI_PACKAGE.replace('_', '.');
        if (!actual.equals(original)) {
            throw failure("pnxprocess's classes were relocated from " + original + " to " + actual
                    + ", and its natives cannot bind there: they are bound by their JNI names to " + original
                    + ". Leave the package " + original + " out of relocation in the shaded jar, its classes and"
                    + " its natives/ resources both (with maven-shade-plugin, <exclude>" + original
                    + ".**</exclude> in the <relocation>)", null);
        }
    }

    private static String load() {
        String named = System.getProperty(LIBRARY_PROPERTY, "");
        if (!named.isEmpty()) {
            Path file = Path.of(named).toAbsolutePath();
            String what = "pnxprocess could not load the native library that -D" + LIBRARY_PROPERTY + " names, "
                    + file + ": ";
            String remedy = ". Point " + LIBRARY_PROPERTY + " at a " + FILE_NAME + " built for "
                    + System.getProperty("os.name") + " on " + System.getProperty("os.arch")
                    + ", or remove the property to use the copy in the jar";
            trace("-D" + LIBRARY_PROPERTY + " names " + file);
            if (!Files.isRegularFile(file)) {
                throw failure(what + (Files.exists(file) ? "it is not a regular file" : "there is no such file")
                        + remedy, null);
            }
            try {
                return loadFile(file, what);
            } catch (UnsatisfiedLinkError e) {
                throw failure(e.getMessage().startsWith(what) ? e.getMessage() : what + e.getMessage() + remedy, e);
            }
        }
        String osName = System.getProperty("os.name");
        String osArch = System.getProperty("os.arch");
        boolean musl = osName.toLowerCase(Locale.ROOT).startsWith("linux") && isMusl(Path.of("/"));
        String platform = platform(osName, osArch, musl);
        String entry = RESOURCE_ROOT + platform + "/" + FILE_NAME;
        URL bundled = platform == null ? null : NativeLibrary.class.getResource(entry);
        trace("platform " + platform + " (" + osName + " on " + osArch + (musl ? ", musl" : "")
                + "); the jar's copy: " + (bundled == null ? "none" : bundled));
        if (bundled != null) {
            return loadBundled(entry, "its native library for " + platform);
        }
        try {
            return loadFromLibraryPath();
        } catch (UnsatisfiedLinkError notFound) {
            throw failure("pnxprocess has no native library for " + osName
                    + (musl ? " (musl libc)" : "") + " on " + osArch
                    + " in its jar, and System.loadLibrary(\"" + NAME + "\") found none: " + notFound.getMessage()
                    + ". Build " + FILE_NAME + " for this platform, then name the file with -D" + LIBRARY_PROPERTY
                    + "=FILE or put its directory on java.library.path (-Djava.library.path=DIR)", notFound);
        }
    }

    /** System.load, or a private copy where another class loader has loaded the file. */
    private static String loadFile(Path file, String what) {
        try {
            System.load(file.toString());
            trace("loaded " + file);
            return file.toString();
        } catch (UnsatisfiedLinkError e) {
            if (!loadedByAnotherClassLoader(e)) {
                throw e;
            }
            trace(file + " is loaded by another class loader; loading a private copy");
            String copy = what + "another class loader has loaded it, and a private copy of it for this one";
            try {
                return extractAndLoad(base(), null, file, System::load);
            } catch (IOException cannot) {
                throw cannotExtract(copy + " could not be made", cannot);
            } catch (UnsatisfiedLinkError notLoaded) {
                throw failure(copy + " was written" + notLoaded.getMessage(), notLoaded);
            }
        }
    }

    private static String loadFromLibraryPath() {
        String path = System.getProperty("java.library.path", "");
        trace("trying System.loadLibrary(\"" + NAME + "\") on java.library.path " + path);
        try {
            System.loadLibrary(NAME);
            trace("loaded " + NAME + " from java.library.path");
            return "java.library.path";
        } catch (UnsatisfiedLinkError e) {
            for (String dir : loadedByAnotherClassLoader(e) ? path.split(File.pathSeparator) : new String[0]) {
                Path file = Path.of(dir, FILE_NAME).toAbsolutePath();
                if (!dir.isEmpty() && Files.isRegularFile(file)) {
                    return loadFile(file, "pnxprocess found " + file + " on java.library.path: ");
                }
            }
            throw e;
        }
    }

    /** The JDK lets one class loader load a library file; any other gets this error for it. */
    private static boolean loadedByAnotherClassLoader(UnsatisfiedLinkError e) {
        return String.valueOf(e.getMessage()).contains("already loaded in another classloader");
    }

    private static String loadBundled(String entry, String what) {
        UnsatisfiedLinkError jarCopy;
        try {
            return extractAndLoad(base(), readVerified(entry), System::load);
        } catch (DamagedJarException damaged) {
            jarCopy = failure("pnxprocess could not use " + what + ": " + damaged.getMessage(), damaged);
        } catch (IOException e) {
            throw cannotExtract("pnxprocess could not extract " + what, e);
        } catch (UnsatisfiedLinkError e) {
            trace("the jar's copy did not load: " + e.getMessage());
            jarCopy = failure("pnxprocess extracted " + what + e.getMessage(), e.getCause());
        }
        try {
            return loadFromLibraryPath();
        } catch (UnsatisfiedLinkError alsoFailed) {
            UnsatisfiedLinkError error = failure(jarCopy.getMessage() + ". System.loadLibrary(\"" + NAME
                    + "\") did not load one from java.library.path either: " + alsoFailed.getMessage(),
                    jarCopy.getCause());
            error.addSuppressed(alsoFailed);
            throw error;
        }
    }

    /**
     * A jar entry's bytes, read past the JDK's jar cache, which would hold the
     * jar open for the life of the JVM, and checked against the SHA-256 the
     * build recorded beside it: the JDK checks neither an entry's CRC nor its
     * size, and a damaged library can crash the dynamic loader.
     */
    static byte[] readVerified(String entry) throws IOException {
        byte[] library;
        String recorded;
        try {
            library = read(entry);
            recorded = new String(read(entry + ".sha256"), StandardCharsets.US_ASCII).strip();
        } catch (IOException e) {
            throw new DamagedJarException("the jar is damaged: " + e, e);
        }
        String actual = sha256(library);
        if (!actual.equalsIgnoreCase(recorded)) {
            throw new DamagedJarException("the jar is damaged: " + entry + " reads as "
                    + library.length + " bytes with SHA-256 " + actual + ", but the jar records " + recorded
                    + ". Replace the jar with an intact copy", null);
        }
        trace("read " + entry + ", " + library.length + " bytes, SHA-256 as recorded");
        return library;
    }

    private static byte[] read(String resource) throws IOException {
        URL url = NativeLibrary.class.getResource(resource);
        if (url == null) {
            throw new NoSuchFileException(resource);
        }
        URLConnection connection = url.openConnection();
        connection.setUseCaches(false);
        try (InputStream in = connection.getInputStream()) {
            return in.readAllBytes();
        }
    }

    static String sha256(byte[] bytes) {
        try {
            StringBuilder hex = new StringBuilder();
            for (byte b : MessageDigest.getInstance("SHA-256").digest(bytes)) {
                hex.append(String.format("%02x", b));
            }
            return hex.toString();
        } catch (NoSuchAlgorithmException e) {
            throw new IllegalStateException("every Java platform has SHA-256", e);
        }
    }

    /**
     * Writes library into a new private directory under base and loads it
     * there with load; returns the copy's path. If the directory vanished
     * first, taken by another run's clean-up because this one stalled, it
     * makes a new one, once.
     *
     * @throws IOException if it cannot be extracted
     * @throws UnsatisfiedLinkError if it does not load: " to COPY but could
     *         not load it: ", the dynamic loader's message and the remedy
     */
    static String extractAndLoad(Path base, byte[] library, Consumer<String> load) throws IOException {
        return extractAndLoad(base, library, null, load);
    }

    /** As above, for library's bytes, or where they are null, file's, copied through a buffer whatever its size. */
    private static String extractAndLoad(Path base, byte[] library, Path file, Consumer<String> load)
            throws IOException {
        trace("extracting into " + base + " (" + baseSource() + ")");
        for (int attempt = 1;; attempt++) {
            ExtractionDirectory directory = ExtractionDirectory.create(base);
            Path copy = null;
            try {
                try (InputStream in = library != null ? new ByteArrayInputStream(library) : Files.newInputStream(file)) {
                    copy = directory.write(FILE_NAME, in);
                }
                load.accept(copy.toString());
                trace("loaded " + copy);
                directory.loaded(copy);
                return copy.toString();
            } catch (IOException | UnsatisfiedLinkError e) {
                boolean vanished = Files.notExists(copy == null ? directory.path() : copy, LinkOption.NOFOLLOW_LINKS);
                String remedy = vanished || copy == null ? null : remedy(copy, e); // while the copy is there
                directory.remove();
                if (vanished && attempt == 1) {
                    trace(directory.path() + " was removed before its library was loaded; making a new one");
                } else if (vanished) {
                    throw new IOException("its directory " + directory.path() + " was removed before the library"
                            + " was loaded, the second time running. Another run's clean-up takes a pnxprocess-*"
                            + " directory left untouched for " + ExtractionDirectory.LEFTOVER_AGE.toMinutes()
                            + " minutes: this JVM may have been stopped or swapping for that long", e);
                } else if (e instanceof IOException) {
                    throw (IOException) e;
                } else {
                    throw failure(" to " + copy + " but could not load it: " + e.getMessage() + ". " + remedy, e);
                }
            }
        }
    }

    /** The base directory of the extraction, as configured: pnxprocess.tmpdir, or else java.io.tmpdir. */
    private static Path base() throws IOException {
        String configured = System.getProperty(TMPDIR_PROPERTY, "");
        String base = configured.isEmpty() ? System.getProperty("java.io.tmpdir") : configured;
        try {
            return Path.of(base).toAbsolutePath();
        } catch (RuntimeException unencodable) {
            throw new IOException(base + " cannot be a path here: " + unencodable.getMessage()
                    + " (file names are encoded as " + System.getProperty("sun.jnu.encoding") + ")", unencodable);
        }
    }

    private static String baseSource() {
        return System.getProperty(TMPDIR_PROPERTY, "").isEmpty() ? "java.io.tmpdir" : TMPDIR_PROPERTY;
    }

    /**
     * The remedy that fits why the copy did not load: a glibc older than it
     * needs, as the dynamic loader says, or a base on a noexec mount, which
     * makes the copy, created executable, read as not executable.
     */
    private static String remedy(Path copy, Throwable e) throws IOException {
        Matcher glibc = GLIBC_MISSING.matcher(String.valueOf(e.getMessage()));
        if (glibc.find()) {
            String present = glibcVersion(Path.of(glibc.group(1)));
            return "That library needs glibc " + glibc.group(2) + ", and this system has "
                    + (present == null ? "an older one" : "glibc " + present) + ". " + NAME_A_LIBRARY;
        }
        if (!Files.isExecutable(copy)) {
            return "The directory " + base() + " (" + baseSource() + ") is on a file system mounted noexec: set -D"
                    + TMPDIR_PROPERTY + " to a directory from which libraries may be loaded, or -D"
                    + LIBRARY_PROPERTY + " to a library file of your own";
        }
        return NAME_A_LIBRARY;
    }

    /** The version in the banner that glibc keeps in its C library ("release version 2.36."), or null. */
    static String glibcVersion(Path libc) {
        try {
            Matcher banner = Pattern.compile("release version ([0-9]+\\.[0-9]+)\\.")
                    .matcher(new String(Files.readAllBytes(libc), StandardCharsets.ISO_8859_1));
            return banner.find() ? banner.group(1) : null;
        } catch (IOException | RuntimeException unreadable) {
            return null;
        }
    }

    /** The error for a library that could not be put on disk, with the cause in words a user can act on. */
    private static UnsatisfiedLinkError cannotExtract(String what, IOException e) {
        String into;
        try {
            into = base() + " (" + baseSource() + ")";
        } catch (IOException unencodable) {
            into = "the " + baseSource() + " directory";
        }
        String reason = e instanceof FileSystemException ? String.valueOf(((FileSystemException) e).getReason()) : "";
        String cause = e instanceof NoSuchFileException ? "the directory does not exist"
                : e instanceof NotDirectoryException ? "it is not a directory"
                : e instanceof AccessDeniedException ? "this user may not write to it (" + e + ")"
                : reason.toLowerCase(Locale.ROOT).contains("read-only") ? "it is on a read-only file system (" + e + ")"
                : e instanceof FileSystemException ? e.toString() : e.getMessage();
        return failure(what + " into " + into + ": " + cause + ". " + SET_TMPDIR, e);
    }

    private static UnsatisfiedLinkError failure(String message, Throwable cause) {
        UnsatisfiedLinkError error = new UnsatisfiedLinkError(message);
        if (cause != null) {
            error.initCause(cause);
        }
        return error;
    }
}
