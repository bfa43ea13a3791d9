// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import java.io.EOFException;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.net.JarURLConnection;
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
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.function.Consumer;
import java.util.jar.JarEntry;
import java.util.zip.CRC32;
import java.util.zip.CheckedInputStream;
import java.util.zip.ZipException;

/**
 * Loads the native half of this package once, for the classes that use it
 * ({@link #require}); it never calls back into them. First match wins: the
 * file that {@code -Dpnxprocess.library} names, and nothing else if that
 * fails; the jar's copy for this OS and processor, checked against the size
 * and CRC-32 that the jar records for its entry while it is copied into a
 * private directory under {@code pnxprocess.tmpdir} (default
 * {@code java.io.tmpdir}); {@code System.loadLibrary("pnxprocess")}. Where
 * another class loader has loaded the file, a private copy of it is loaded.
 * Each failed try is an {@link Attempt}, and {@link #error} makes the one
 * UnsatisfiedLinkError of them. The steps go to System.err as they happen
 * with {@code -Dpnxprocess.debug=true}, and to {@link System.Logger} at DEBUG
 * only where that starts nothing the application has not chosen ({@link #log}).
 */
final class NativeLibrary {
    static final String NAME = "pnxprocess";
    static final String LIBRARY_PROPERTY = "pnxprocess.library";
    static final String TMPDIR_PROPERTY = "pnxprocess.tmpdir";
    static final String DEBUG_PROPERTY = "pnxprocess.debug";
    static final String FILE_NAME = System.mapLibraryName(NAME);
    static final String RESOURCE_ROOT = "natives/";
    /** The natives' package, mangled as JNI does: a shader rewrites it dotted or slashed, in strings too. */
    static final String JNI_PACKAGE = "com_velmora_toolbox_parnex_nativedkorrin";
    private static final String PACKAGE = JNI_PACKAGE.replace('_', '.');
    private static final String NAME_A_LIBRARY = "Name a " + FILE_NAME + " built for this system with -D"
            + LIBRARY_PROPERTY + "=FILE, or put its directory on java.library.path";
    private static final String SET_TMPDIR = "Set -D" + TMPDIR_PROPERTY + " to a directory that exists, that this"
            + " user owns and may write to, and from which libraries may be loaded (not mounted noexec), or set -D"
            + LIBRARY_PROPERTY + " to a library file of your own";
    private static final String GRANT_ACCESS = "Grant it with --enable-native-access=ALL-UNNAMED where the jar is"
            + " on the class path, --enable-native-access=" + PACKAGE + " where it is on the module path, or the"
            + " manifest attribute Enable-Native-Access: ALL-UNNAMED of an executable jar that java -jar starts";
    private static final String REPLACE_JAR = "Replace the jar with an intact copy";
    private static final boolean DEBUG = Boolean.getBoolean(DEBUG_PROPERTY);

    /** One failed try: what was tried and where; why it failed, or null; what to do, or null; the error below. */
    static final class Attempt {
        final String what;
        final String why;
        final String remedy;
        final Throwable cause;

        Attempt(String what, String why, String remedy, Throwable cause) {
            this.what = what;
            this.why = why;
            this.remedy = remedy;
            this.cause = cause;
        }
    }

    /** The steps, kept for the logger, and printed as they happen with -Dpnxprocess.debug=true. */
    private static final class Steps extends ArrayList<String> {
        private static final long serialVersionUID = 1L;

        @Override
        public boolean add(String step) {
            if (DEBUG) {
                System.err.println("pnxprocess: " + step);
            }
            return super.add(step);
        }
    }

    private static final List<String> STEPS = new Steps();
    /** The file loaded, or "java.library.path" where the VM found it there; null after a failure. */
    private static String loadedFrom;
    /** Why the natives cannot be used, or null; and whether a use has thrown it yet. */
    private static UnsatisfiedLinkError failure;
    private static boolean thrown;

    static {
        List<Attempt> attempts = new ArrayList<>();
        try {
            loadedFrom = load(attempts);
        } catch (IOException | RuntimeException | LinkageError e) {
            attempts.clear();
            attempts.add(new Attempt("pnxprocess could not load its native library", e.toString(), null, e));
        }
        failure = loadedFrom == null ? error(attempts) : null;
        log();
    }

    private NativeLibrary() {}

    static String loadedFrom() {
        return loadedFrom;
    }

    /** Why the natives cannot be used, or null, asked without an exception. */
    static synchronized UnsatisfiedLinkError failure() {
        return failure;
    }

    /**
     * Called first by the initialiser of each class with natives: the first
     * use after a failure throws it, every later one a NoClassDefFoundError
     * for the class used, with the failure as its cause.
     */
    static synchronized void require(Class<?> user) {
        if (failure != null && !thrown) {
            thrown = true;
            throw failure;
        } else if (failure != null) {
            NoClassDefFoundError later = new NoClassDefFoundError("Could not initialize class " + user.getName()
                    + ": " + failure.getMessage());
            later.initCause(failure);
            throw later;
        }
    }

    /**
     * The error for a native that the loaded file does not define: some other
     * library, or a relocated package. Each class calls a harmless native in
     * its initialiser, so the first use meets this, not a bare error later.
     */
    static synchronized UnsatisfiedLinkError notThisPackagesLibrary(UnsatisfiedLinkError e) {
        String file = loadedFrom;
        for (String dir : file.equals("java.library.path") ? libraryPath() : new String[0]) {
            if (!dir.isEmpty() && Files.isRegularFile(Path.of(dir, FILE_NAME))) {
                file = Path.of(dir, FILE_NAME).toAbsolutePath() + " (found on java.library.path)";
                break; // the first, as the VM searches
            }
        }
        if (failure == null) {
            failure = error(List.of(new Attempt("pnxprocess loaded " + file + ", but it does not define the natives"
                    + " of " + PACKAGE + " (" + e.getMessage() + ")", null, NAME_A_LIBRARY + ". A shaded jar must"
                    + " leave this package out of relocation: its natives are bound to its name", e)));
            thrown = true;
        }
        return failure;
    }

    /**
     * The jar's folder for an OS and processor, such as linux-x86_64, or null where it carries none: the C
     * library (glibc or musl on Linux, msvcrt on Windows) and os.arch, looked up in the table that the build
     * makes from platforms.tsv.
     */
    static String platform(String osName, String osArch, boolean musl) {
        String os = osName.toLowerCase(Locale.ROOT);
        String arch = osArch.toLowerCase(Locale.ROOT);
        String libc = os.startsWith("linux") ? (musl ? "musl" : "glibc") : os.startsWith("windows") ? "msvcrt" : null;
        if (libc == null || arch.indexOf('|') >= 0 || arch.indexOf('=') >= 0) {
            return null; // the separators of the table
        }
        String folders = NativePlatforms.FOLDERS;
        String key = "|" + libc + " " + arch + "=";
        int at = folders.indexOf(key);
        return at < 0 ? null : folders.substring(at + key.length(), folders.indexOf('|', at + key.length()));
    }

    /**
     * True when maps, a process's /proc/self/maps, shows musl's dynamic loader: the process runs on musl. That
     * loader is musl's C library, mapped as /lib/ld-musl-ARCH.so.1 (Alpine) or as the libc.so that this name
     * links to (Debian's musl, Void); glibc's C library is libc.so.6 or libc-2.NN.so, never libc.so.
     */
    static boolean isMusl(String maps) {
        return maps.contains("/ld-musl-") || maps.contains("/libc.so\n");
    }

    /** Loads the library and returns where from, or adds why not to attempts and returns null. */
    private static String load(List<Attempt> attempts) throws IOException {
        String actual = NativeLibrary.class.getPackageName();
        String osName = System.getProperty("os.name");
        String osArch = System.getProperty("os.arch");
        String named = System.getProperty(LIBRARY_PROPERTY, "");
        if (!actual.equals(PACKAGE)) {
            attempts.add(new Attempt("pnxprocess's classes were relocated from " + PACKAGE + " to " + actual + ", and"
                    + " its natives cannot bind there", "they are bound by their JNI names to " + PACKAGE, "Leave the"
                    + " package " + PACKAGE + " out of relocation in the shaded jar, its classes and its natives/"
                    + " resources both (with maven-shade-plugin, <exclude>" + PACKAGE + ".**</exclude> in the"
                    + " <relocation>)", null));
            return null;
        } else if (!named.isEmpty()) {
            Path file = Path.of(named).toAbsolutePath();
            String what = "pnxprocess could not load the native library that -D" + LIBRARY_PROPERTY + " names, " + file;
            String remedy = "Point " + LIBRARY_PROPERTY + " at a " + FILE_NAME + " built for " + osName + " on " + osArch
                    + ", or remove the property to use the copy in the jar";
            STEPS.add("-D" + LIBRARY_PROPERTY + " names " + file);
            if (Files.isRegularFile(file)) {
                return loadFile(file, what, remedy, attempts);
            }
            attempts.add(new Attempt(what, Files.exists(file) ? "it is not a regular file" : "there is no such file",
                    remedy, null));
            return null;
        }
        boolean musl = osName.toLowerCase(Locale.ROOT).startsWith("linux")
                && isMusl(new String(Files.readAllBytes(Path.of("/proc/self/maps")), StandardCharsets.ISO_8859_1));
        String platform = platform(osName, osArch, musl);
        String entry = RESOURCE_ROOT + platform + "/" + FILE_NAME;
        URL bundled = platform == null ? null : NativeLibrary.class.getResource(entry);
        STEPS.add("platform " + platform + " (" + osName + " on " + osArch + (musl ? ", musl" : "")
                + "); the jar's copy: " + (bundled == null ? "none" : bundled));
        String copy = bundled == null ? null : loadBundled(bundled, entry, "its native library for " + platform, attempts);
        // Where the copy itself failed, not this system's setup, java.library.path may hold one that works.
        boolean setup = copy == null && bundled != null && (attempts.get(0).remedy.equals(SET_TMPDIR)
                || attempts.get(0).remedy.equals(GRANT_ACCESS));
        String found = copy != null || setup ? copy : loadFromLibraryPath(attempts);
        if (found == null && bundled == null) {
            Attempt notFound = attempts.remove(0);
            attempts.add(new Attempt("pnxprocess has no native library for " + osName + (musl ? " (musl libc)" : "")
                    + " on " + osArch + " in its jar, and System.loadLibrary(\"" + NAME + "\") found none",
                    notFound.why, "Build " + FILE_NAME + " for this platform, then name the file with -D"
                    + LIBRARY_PROPERTY + "=FILE or put its directory on java.library.path (-Djava.library.path=DIR)",
                    notFound.cause));
        }
        return found;
    }

    /** System.load, or a private copy where another class loader has loaded the file; null after a failure. */
    private static String loadFile(Path file, String what, String remedy, List<Attempt> attempts) {
        Throwable e = systemLoad(file.toString(), null);
        if (e == null) {
            STEPS.add("loaded " + file);
            return file.toString();
        } else if (e instanceof IllegalCallerException || !loadedByAnotherClassLoader(e)) {
            boolean denied = e instanceof IllegalCallerException;
            attempts.add(new Attempt(what, denied ? denied(e) : loaderMessage(e, file), denied ? GRANT_ACCESS : remedy,
                    e));
            return null;
        }
        STEPS.add(file + " is loaded by another class loader; loading a private copy");
        try (InputStream in = Files.newInputStream(file)) {
            return extractAndLoad(in, -1, -1, null, null, what, attempts);
        } catch (IOException unreadable) {
            attempts.add(privateCopy(what, "could not be read from it (" + unreadable + ")", remedy, unreadable));
            return null;
        }
    }

    /** The jar's copy, past the JDK's jar cache, which would hold the jar open for the life of the JVM. */
    private static String loadBundled(URL bundled, String entry, String thing, List<Attempt> attempts) {
        try {
            URLConnection connection = bundled.openConnection();
            connection.setUseCaches(false);
            try (InputStream in = connection.getInputStream()) {
                JarEntry recorded = connection instanceof JarURLConnection
                        ? ((JarURLConnection) connection).getJarEntry() : null;
                return extractAndLoad(in, recorded == null ? -1 : recorded.getSize(),
                        recorded == null ? -1 : recorded.getCrc(), entry, null, thing, attempts);
            }
        } catch (IOException e) {
            attempts.add(new Attempt("pnxprocess could not use " + thing, "the jar is damaged: " + e, REPLACE_JAR, e));
            return null;
        }
    }

    /**
     * Copies in into a new private directory under the base and loads it
     * there, with load where one is given (a test's); returns the copy, or
     * null once it has added why not to attempts. For the jar's copy of
     * entry, a size not negative and a CRC-32 are checked before the load;
     * with entry null it is a private copy of the file that what names.
     */
    static String extractAndLoad(InputStream in, long size, long crc, String entry, Consumer<String> load, String what,
            List<Attempt> attempts) {
        String into = "the " + baseSource() + " directory";
        ExtractionDirectory directory;
        try {
            Path base = base();
            into = base + " (" + baseSource() + ")";
            STEPS.add("extracting into " + into);
            directory = ExtractionDirectory.create(base, NAME + "-", FILE_NAME, STEPS);
        } catch (IOException e) {
            attempts.add(notExtracted(entry != null, what, into, whyNotExtracted(e), e));
            return null;
        }
        Path copy = directory.path().resolve(FILE_NAME);
        try {
            CheckedInputStream checked = new CheckedInputStream(in, new CRC32());
            long read = directory.write(checked, size);
            long sum = checked.getChecksum().getValue();
            boolean damaged = size >= 0 && (read != size || crc >= 0 && sum != crc);
            Throwable e = damaged ? null : systemLoad(copy.toString(), load);
            if (damaged) {
                attempts.add(new Attempt("pnxprocess could not use " + what, "the jar is damaged: " + entry + " reads as "
                        + (read > size ? "more than " + size + " bytes" : read + " bytes with CRC-32 "
                        + Long.toHexString(sum)) + ", but the jar records " + size + " bytes with CRC-32 " + Long.toHexString(crc), REPLACE_JAR,
                        null));
            } else if (e == null) {
                STEPS.add("loaded " + copy);
                directory.loaded(STEPS);
                return copy.toString();
            } else if (e instanceof IllegalCallerException) {
                attempts.add(new Attempt(entry != null ? "pnxprocess could not load " + what : what, denied(e),
                        GRANT_ACCESS, e));
            } else if (Files.notExists(copy, LinkOption.NOFOLLOW_LINKS)) {
                attempts.add(notExtracted(entry != null, what, into, "its directory " + directory.path() + " was"
                        + " removed before the library was loaded. Another run's clean-up takes a " + NAME + "-*"
                        + " directory left untouched for " + ExtractionDirectory.LEFTOVER_MINUTES + " minutes: this"
                        + " JVM may have been stopped or swapping for that long", e));
            } else {
                STEPS.add("the copy did not load: " + e.getMessage());
                String why = loaderMessage(e, copy);
                attempts.add(entry != null ? new Attempt("pnxprocess extracted " + what + " to " + copy + " but could"
                        + " not load it", why, remedy(copy, why, into), e) : privateCopy(what, "was written to " + copy
                        + " but could not load it: " + why, remedy(copy, why, into), e));
            }
        } catch (ZipException | EOFException damaged) { // only reading the jar throws these
            attempts.add(new Attempt("pnxprocess could not use " + what, "the jar is damaged: " + damaged, REPLACE_JAR,
                    damaged));
        } catch (IOException e) {
            attempts.add(notExtracted(entry != null, what, into, whyNotExtracted(e), e));
        }
        directory.remove();
        return null;
    }

    private static Attempt notExtracted(boolean jar, String what, String into, String why, Throwable cause) {
        return jar ? new Attempt("pnxprocess could not extract " + what + " into " + into, why, SET_TMPDIR, cause)
                : privateCopy(what, "could not be made into " + into + ": " + why, SET_TMPDIR, cause);
    }

    private static Attempt privateCopy(String what, String why, String remedy, Throwable cause) {
        return new Attempt(what, "another class loader has loaded it, and a private copy of it for this one " + why,
                remedy, cause);
    }

    /** System.load, or load where it is given; its error, or null once loaded. */
    private static Throwable systemLoad(String file, Consumer<String> load) {
        try {
            if (load != null) {
                load.accept(file);
            } else {
                System.load(file);
            }
            return null;
        } catch (UnsatisfiedLinkError | IllegalCallerException e) {
            return e;
        }
    }

    /** Why System.load was refused where this JVM denies native access (JDK 24 on, --illegal-native-access=deny). */
    private static String denied(Throwable e) {
        return "this JVM denies it native access (" + e + ")";
    }

    /**
     * The dynamic loader's message, without the file's path that the JVM and the loader each put before it:
     * "PATH: " from the JVM and glibc, "Error loading shared library PATH: " from musl.
     */
    private static String loaderMessage(Throwable e, Path file) {
        String message = String.valueOf(e.getMessage());
        String glibc = file + ": ";
        String musl = "Error loading shared library " + glibc;
        while (true) {
            if (message.startsWith(musl)) {
                message = message.substring(musl.length());
            } else if (message.startsWith(glibc)) {
                message = message.substring(glibc.length());
            } else {
                return message;
            }
        }
    }

    /** Tries java.library.path; returns "java.library.path" or a private copy's path, or adds why not. */
    private static String loadFromLibraryPath(List<Attempt> attempts) {
        STEPS.add("trying System.loadLibrary(\"" + NAME + "\") on java.library.path "
                + System.getProperty("java.library.path", ""));
        try {
            System.loadLibrary(NAME);
            STEPS.add("loaded " + NAME + " from java.library.path");
            return "java.library.path";
        } catch (UnsatisfiedLinkError | IllegalCallerException e) {
            for (String dir : loadedByAnotherClassLoader(e) ? libraryPath() : new String[0]) {
                Path file = Path.of(dir, FILE_NAME).toAbsolutePath();
                if (!dir.isEmpty() && Files.isRegularFile(file)) {
                    return loadFile(file, "pnxprocess found " + file + " on java.library.path", NAME_A_LIBRARY,
                            attempts);
                }
            }
            boolean denied = e instanceof IllegalCallerException;
            attempts.add(new Attempt("System.loadLibrary(\"" + NAME + "\")", denied ? denied(e) : e.getMessage(),
                    denied ? GRANT_ACCESS : null, e));
            return null;
        }
    }

    private static String[] libraryPath() {
        return System.getProperty("java.library.path", "").split(File.pathSeparator);
    }

    /** The JDK lets one class loader load a library file; any other gets this error for it. */
    private static boolean loadedByAnotherClassLoader(Throwable e) {
        return String.valueOf(e.getMessage()).contains("already loaded in another classloader");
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
     * The remedy that fits why the copy did not load, worked out while it is
     * there: a glibc older than it needs, as the dynamic loader says; a path
     * that this system cannot open; or a base on a noexec mount, which makes
     * the copy, made executable, read as not executable.
     */
    private static String remedy(Path copy, String message, String into) {
        int at = message.indexOf(": version `GLIBC_");
        if (at > 0 && message.indexOf('\'', at) > 0) {
            String present = glibcVersion(Path.of(message.substring(message.lastIndexOf(' ', at) + 1, at)));
            return "That library needs glibc " + message.substring(at + 17, message.indexOf('\'', at)) + ", and this"
                    + " system has " + (present == null ? "an older one" : "glibc " + present) + ". " + NAME_A_LIBRARY;
        }
        try {
            copy.toRealPath();
        } catch (IOException e) {
            return "Its path, " + copy.toString().length() + " characters long, cannot be opened (" + (e instanceof
                    FileSystemException ? ((FileSystemException) e).getReason() : e) + "): set -D" + TMPDIR_PROPERTY
                    + " to a directory with a shorter path, or -D" + LIBRARY_PROPERTY + " to a library file of your own";
        }
        return File.separatorChar == '/' && !Files.isExecutable(copy) ? "The directory " + into + " is on a file"
                + " system mounted noexec: set -D" + TMPDIR_PROPERTY + " to a directory from which libraries may be"
                + " loaded, or -D" + LIBRARY_PROPERTY + " to a library file of your own" : NAME_A_LIBRARY;
    }

    /** The version in the banner that glibc keeps in its C library ("release version 2.36."), or null. */
    static String glibcVersion(Path libc) {
        try {
            String text = new String(Files.readAllBytes(libc), StandardCharsets.ISO_8859_1);
            int start = text.indexOf("release version ") + 16;
            int end = start;
            while (start >= 16 && (Character.isDigit(text.charAt(end)) || text.charAt(end) == '.')) {
                end++;
            }
            String version = text.substring(start, text.charAt(end - 1) == '.' ? end - 1 : end);
            return start >= 16 && version.indexOf('.') > 0 ? version : null;
        } catch (IOException | RuntimeException unreadable) {
            return null;
        }
    }

    /** Why a library could not be put on disk, in words a user can act on. */
    private static String whyNotExtracted(IOException e) {
        String reason = e instanceof FileSystemException ? String.valueOf(((FileSystemException) e).getReason()) : "";
        return e instanceof NoSuchFileException ? "the directory does not exist"
                : e instanceof NotDirectoryException ? "it is not a directory"
                : e instanceof AccessDeniedException ? "this user may not write to it (" + e + ")"
                : reason.toLowerCase(Locale.ROOT).contains("read-only") ? "it is on a read-only file system (" + e + ")"
                : e instanceof FileSystemException ? e.toString() : e.getMessage();
    }

    /** The one error of the attempts: the first, and why java.library.path, tried after it, failed too. */
    private static UnsatisfiedLinkError error(List<Attempt> attempts) {
        Attempt first = attempts.get(0);
        StringBuilder message = new StringBuilder(first.what);
        message.append(first.why == null ? "" : ": ").append(first.why == null ? "" : first.why);
        message.append(first.remedy == null ? "" : ". ").append(first.remedy == null ? "" : first.remedy);
        for (Attempt also : attempts.subList(1, attempts.size())) {
            message.append(". System.loadLibrary(\"" + NAME + "\") did not load one from java.library.path either: ")
                    .append(also.why);
        }
        UnsatisfiedLinkError error = new UnsatisfiedLinkError(message.toString());
        for (Attempt attempt : attempts) {
            if (attempt == first && attempt.cause != null) {
                error.initCause(attempt.cause);
            } else if (attempt.cause != null) {
                error.addSuppressed(attempt.cause);
            }
        }
        return error;
    }

    /**
     * The steps to the logger named after the package, where that starts
     * nothing the application has not chosen: with -Dpnxprocess.debug, after
     * a failure, or where it configured logging by java.util.logging's
     * properties or a System.LoggerFinder of a logging framework's jar.
     */
    private static void log() {
        if (DEBUG || failure != null || System.getProperty("java.util.logging.config.file") != null
                || System.getProperty("java.util.logging.config.class") != null
                || ClassLoader.getSystemResource("META-INF/services/java.lang.System$LoggerFinder") != null) {
            try {
                System.Logger logger = System.getLogger(PACKAGE);
                for (String step : STEPS) {
                    logger.log(System.Logger.Level.DEBUG, step);
                }
            } catch (RuntimeException | LinkageError cannotStart) {
                // As on JDK 17 with a working directory that file names cannot encode: the load's error says more.
            }
        }
    }
}
