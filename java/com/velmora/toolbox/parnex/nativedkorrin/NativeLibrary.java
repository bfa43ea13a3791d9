package com.velmora.toolbox.parnex.nativedkorrin;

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

/**
 * Loads the native half of this package once, on first use of either class.
 *
 * <p>The order, first match wins:
 * <ol>
 * <li>the file that the system property {@code pnxprocess.library} names, and
 * nothing else if that fails; where another class loader has loaded that file
 * already, a private copy of it;
 * <li>the copy this jar carries for the running OS and architecture, once its
 * SHA-256 matches the one the jar records, extracted into a private directory
 * under {@code pnxprocess.tmpdir} (default {@code java.io.tmpdir});
 * <li>{@code System.loadLibrary("pnxprocess")} from {@code java.library.path},
 * where the jar carries no copy for this platform or its copy did not load;
 * where another class loader has loaded that file already, a private copy;
 * <li>one {@link UnsatisfiedLinkError} that says what was tried and how to
 * supply a library.
 * </ol>
 *
 * <p>Every failure, whatever its cause, is one {@code UnsatisfiedLinkError}
 * whose message says what was tried, where, why it failed, and what to do
 * about it. With {@code -Dpnxprocess.debug=true} each step is traced on
 * {@code System.err}.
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

    // Each remedy, written once.
    private static final String NAME_A_LIBRARY = "Name a " + FILE_NAME + " built for this system with -D"
            + LIBRARY_PROPERTY + "=FILE, or put its directory on java.library.path";
    private static final String SET_TMPDIR = "Set -D" + TMPDIR_PROPERTY + " to a directory that exists, that this"
            + " user owns and may write to, and from which libraries may be loaded (not mounted noexec), or set -D"
            + LIBRARY_PROPERTY + " to a library file of your own";

    /** The loader's own words for a symbol version that the C library lacks; glibc does not translate them. */
    private static final Pattern GLIBC_MISSING = Pattern.compile("(/\\S+): version `GLIBC_([0-9.]+)' not found");

    private static final String loadedFrom = loadOrFail();

    private NativeLibrary() {}

    /** Forces the class initialiser, and with it the library load. */
    static void ensureLoaded() {}

    /** The file that was loaded, or "java.library.path" when the VM found it there. */
    static String loadedFrom() {
        return loadedFrom;
    }

    /** One line of the trace that -Dpnxprocess.debug=true turns on. */
    static void trace(String step) {
        if (TRACE) {
            System.err.println("pnxprocess: " + step);
        }
    }

    /**
     * The error for a first call whose native the loaded file does not
     * define: the file is some other library, or a pnxprocess built for
     * another package. Each class calls one harmless native of its own in its
     * initialiser, so this is what the first use of either class meets.
     */
    static UnsatisfiedLinkError notThisPackagesLibrary(UnsatisfiedLinkError e) {
        return failure("pnxprocess loaded " + loadedFrom + ", but it does not define the natives of "
                + NativeLibrary.class.getPackageName() + " (" + e.getMessage() + "): it is not this package's"
                + " native library. " + NAME_A_LIBRARY + ". If this package was relocated, as a shaded jar may do,"
                + " leave it out of the relocation: its natives are bound to this package's name", e);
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

    /** Any failure at all, a path the platform cannot encode among them, as the one UnsatisfiedLinkError. */
    private static String loadOrFail() {
        try {
            return load();
        } catch (RuntimeException e) {
            throw failure("pnxprocess could not load its native library: " + e, e);
        }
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
        String entry = RESOURCE_ROOT + platform + "/" + FILE_NAME;
        URL bundled = platform == null ? null : NativeLibrary.class.getResource(entry);
        trace("platform " + platform + " (" + osName + " on " + osArch + (musl ? ", musl" : "")
                + "); the jar's copy: " + (bundled == null ? "none" : bundled));
        if (bundled != null) {
            return loadBundled(entry, platform);
        }
        try {
            return loadFromLibraryPath();
        } catch (UnsatisfiedLinkError notFound) {
            String where = osName + (musl ? " (musl libc; the bundled Linux libraries need glibc)" : "")
                    + " on " + osArch;
            throw failure("pnxprocess has no native library for " + where
                    + " in its jar, and System.loadLibrary(\"" + NAME + "\") found none: " + notFound.getMessage()
                    + ". Build " + FILE_NAME + " for this platform, then name the file with -D"
                    + LIBRARY_PROPERTY + "=FILE or put its directory on java.library.path (-Djava.library.path=DIR)",
                    notFound);
        }
    }

    private static String loadNamed(String named) {
        Path file = Path.of(named).toAbsolutePath();
        String what = "pnxprocess could not load the native library that -D" + LIBRARY_PROPERTY + " names, " + file;
        String remedy = ". Point " + LIBRARY_PROPERTY + " at a " + FILE_NAME + " built for "
                + System.getProperty("os.name") + " on " + System.getProperty("os.arch")
                + ", or remove the property to use the copy in the jar";
        trace("-D" + LIBRARY_PROPERTY + " names " + file);
        if (!Files.isRegularFile(file)) {
            throw failure(what + ": " + (Files.exists(file) ? "it is not a regular file" : "there is no such file")
                    + remedy, null);
        }
        try {
            System.load(file.toString());
            trace("loaded " + file);
            return file.toString();
        } catch (UnsatisfiedLinkError e) {
            if (!loadedByAnotherClassLoader(e)) {
                throw failure(what + ": " + e.getMessage() + remedy, e);
            }
            return loadPrivateCopy(file, what + ": another class loader has loaded it, and ");
        }
    }

    /**
     * System.loadLibrary; where another class loader has loaded that file
     * already, a private copy of it, so that this class loader has a
     * registry of its own too.
     */
    private static String loadFromLibraryPath() {
        String path = System.getProperty("java.library.path", "");
        trace("trying System.loadLibrary(\"" + NAME + "\") on java.library.path " + path);
        try {
            System.loadLibrary(NAME);
            trace("loaded " + NAME + " from java.library.path");
            return "java.library.path";
        } catch (UnsatisfiedLinkError e) {
            Path found = loadedByAnotherClassLoader(e) ? onLibraryPath(path) : null;
            if (found == null) {
                throw e;
            }
            return loadPrivateCopy(found, e.getMessage() + ", and ");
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
                Path file = Path.of(dir, FILE_NAME).toAbsolutePath();
                if (Files.isRegularFile(file)) {
                    return file;
                }
            }
        }
        return null;
    }

    /** A copy of file, made and loaded as the jar's copy is, for a class loader of its own. */
    private static String loadPrivateCopy(Path file, String prefix) {
        trace(file + " is loaded by another class loader; loading a private copy");
        String what = "a private copy of " + file + " for this class loader";
        try {
            return extractAndLoad(base(), Files.readAllBytes(file), System::load);
        } catch (IOException e) {
            throw cannotExtract(prefix + "pnxprocess could not make " + what, e);
        } catch (UnsatisfiedLinkError e) {
            throw failure(prefix + "pnxprocess copied " + file + " for this class loader" + e.getMessage(), e);
        }
    }

    private static String loadBundled(String entry, String platform) {
        String what = "its native library for " + platform;
        byte[] library;
        try {
            library = readVerified(entry);
        } catch (IOException damaged) {
            return orFromLibraryPath(failure("pnxprocess could not use " + what + ": " + damaged.getMessage(),
                    damaged));
        }
        try {
            return extractAndLoad(base(), library, System::load);
        } catch (IOException e) {
            throw cannotExtract("pnxprocess could not extract " + what, e);
        } catch (UnsatisfiedLinkError e) {
            trace("the jar's copy did not load: " + e.getMessage());
            return orFromLibraryPath(failure("pnxprocess extracted " + what + e.getMessage(), e.getCause()));
        }
    }

    /** The library from java.library.path, where the jar's copy failed as jarCopy says; else both causes. */
    private static String orFromLibraryPath(UnsatisfiedLinkError jarCopy) {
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
     * The bytes of a jar entry, read past the JDK's jar cache, which would
     * hold the jar open for the life of the JVM, and checked against the
     * SHA-256 the build recorded beside it: the JDK checks neither an entry's
     * CRC nor its size, and a damaged library can crash the dynamic loader.
     */
    static byte[] readVerified(String entry) throws IOException {
        byte[] library;
        try {
            library = read(entry);
        } catch (IOException e) {
            throw new IOException("the jar is damaged: " + entry + " cannot be read (" + e + ")", e);
        }
        String recorded;
        try {
            recorded = new String(read(entry + ".sha256"), StandardCharsets.US_ASCII).strip();
        } catch (IOException missing) {
            throw new IOException("the jar is damaged: it records no SHA-256 for " + entry + " (" + missing + ")",
                    missing);
        }
        String actual = sha256(library);
        if (!actual.equalsIgnoreCase(recorded)) {
            throw new IOException("the jar is damaged: " + entry + " reads as " + library.length
                    + " bytes with SHA-256 " + actual + ", but the jar records " + recorded
                    + ". Replace the jar with an intact copy");
        }
        trace("read " + entry + ", " + library.length + " bytes, SHA-256 as recorded");
        return library;
    }

    /** A resource beside this class, read past the JDK's jar cache. */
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
     * there with load. Returns the copy's path. If the
     * directory vanished first, taken by another run's clean-up because this
     * run stalled, it makes a new one, once.
     *
     * @throws IOException if it cannot be extracted, with what to do
     * @throws UnsatisfiedLinkError if it does not load: " to COPY but could
     *         not load it: ", the loader's message and the remedy
     */
    static String extractAndLoad(Path base, byte[] library, Consumer<String> load) throws IOException {
        trace("extracting into " + base + " (" + baseSource() + ")");
        for (int attempt = 1;; attempt++) {
            ExtractionDirectory directory = ExtractionDirectory.create(base);
            Path copy = null;
            try {
                copy = directory.write(FILE_NAME, library);
                load.accept(copy.toString());
            } catch (IOException | UnsatisfiedLinkError e) {
                boolean vanished = Files.notExists(copy == null ? directory.path() : copy, LinkOption.NOFOLLOW_LINKS);
                // Read while the copy is still there to be read.
                String remedy = vanished || copy == null ? null : remedy(copy, e);
                directory.remove();
                if (vanished && attempt == 1) {
                    trace(directory.path() + " was removed before its library was loaded; making a new one");
                    continue;
                }
                if (vanished) {
                    throw new IOException("its directory " + directory.path() + " was removed before the library"
                            + " was loaded, the second time running. Another run's clean-up takes a pnxprocess-*"
                            + " directory left untouched for " + ExtractionDirectory.LEFTOVER_AGE.toMinutes()
                            + " minutes: this JVM may have been stopped or swapping for that long", e);
                }
                if (e instanceof IOException) {
                    throw (IOException) e;
                }
                throw failure(" to " + copy + " but could not load it: " + e.getMessage() + ". " + remedy, e);
            }
            trace("loaded " + copy);
            directory.loaded(copy);
            return copy.toString();
        }
    }

    /** The base directory of the extraction, as configured: pnxprocess.tmpdir, or else java.io.tmpdir. */
    private static Path base() throws IOException {
        String configured = System.getProperty(TMPDIR_PROPERTY, "");
        String base = configured.isEmpty() ? System.getProperty("java.io.tmpdir") : configured;
        try {
            return Path.of(base).toAbsolutePath();
        } catch (RuntimeException unencodable) {
            throw new IOException(base + " (" + baseSource() + ") cannot be a path here: " + unencodable.getMessage()
                    + " (file names are encoded as " + System.getProperty("sun.jnu.encoding") + ")", unencodable);
        }
    }

    private static String baseSource() {
        return System.getProperty(TMPDIR_PROPERTY, "").isEmpty() ? "java.io.tmpdir" : TMPDIR_PROPERTY;
    }

    /**
     * Why the extracted copy did not load, with the remedy that fits that
     * cause alone: a glibc older than the one the copy needs, as the dynamic
     * loader says, or a base directory on a noexec mount, which makes the
     * copy, created executable, read as not executable.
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

    /** The error for a library that could not be put on disk, with its cause in words a user can act on. */
    private static UnsatisfiedLinkError cannotExtract(String what, IOException e) {
        String into;
        try {
            into = base() + " (" + baseSource() + ")";
        } catch (IOException unencodable) {
            into = "the " + baseSource() + " directory";
        }
        return failure(what + " into " + into + ": " + describe(e) + ". " + SET_TMPDIR, e);
    }

    private static String describe(IOException e) {
        if (e instanceof ExtractionDirectory.UnsafeBaseException || !(e instanceof FileSystemException)) {
            return e.getMessage();
        }
        String reason = String.valueOf(((FileSystemException) e).getReason()).toLowerCase(Locale.ROOT);
        if (e instanceof NoSuchFileException) {
            return "the directory does not exist";
        }
        if (e instanceof NotDirectoryException) {
            return "it is not a directory";
        }
        if (e instanceof AccessDeniedException) {
            return "this user may not write to it (" + e + ")";
        }
        if (reason.contains("read-only")) {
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
