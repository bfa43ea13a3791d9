// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import java.io.EOFException;
import java.io.File;
import java.io.FilterInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.net.JarURLConnection;
import java.net.URL;
import java.net.URLConnection;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.util.Locale;
import java.util.function.Consumer;
import java.util.jar.JarEntry;
import java.util.zip.CRC32;
import java.util.zip.CheckedInputStream;
import java.util.zip.ZipEntry;
import java.util.zip.ZipException;
import java.util.zip.ZipFile;

/**
 * Loads the native half of this package once, for the classes that use it
 * ({@link #require}); it never calls back into them. First match wins: the
 * file that {@code -Dpnxprocess.library} names, and nothing else if that
 * fails; the jar's copy for this OS and processor, checked against the size
 * and CRC-32 that the jar records for its entry while it is copied into a
 * {@link PrivateDirectory} under {@code pnxprocess.tmpdir} (default
 * {@code java.io.tmpdir}); {@code System.loadLibrary("pnxprocess")}, unless
 * the jar's copy failed for a reason that no other library mends. Where
 * another class loader has loaded the file, a private copy of it is loaded.
 * Each try ends in an {@link Attempt}; a failed one is the one
 * UnsatisfiedLinkError. The steps are a {@link Trace}.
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
    static final String PACKAGE = JNI_PACKAGE.replace('_', '.');

    private static final Trace TRACE = new Trace(Boolean.getBoolean(DEBUG_PROPERTY));
    /** The file loaded, or "java.library.path" where the VM found it there; null after a failure. */
    private static String loadedFrom;
    /** Where the loaded library's bytes can be read again, or null; and the version read there, once asked. */
    private static NativeVersion.Source loadedBytes;
    private static String nativeVersion;
    private static boolean versionRead;
    /** Why the natives cannot be used, or null; and whether a use has thrown it yet. */
    private static UnsatisfiedLinkError failure;
    private static boolean thrown;

    static {
        Attempt attempt;
        try {
            attempt = load();
        } catch (RuntimeException | LinkageError e) {
            attempt = new Attempt(Attempt.Kind.SETUP, "pnxprocess could not load its native library", e.toString(),
                    null, e);
        }
        loadedFrom = attempt.kind == Attempt.Kind.LOADED ? attempt.what : null;
        loadedBytes = attempt.bytes;
        failure = loadedFrom == null ? attempt.error() : null;
        TRACE.log(PACKAGE, failure != null);
    }

    private NativeLibrary() {}

    static String loadedFrom() {
        return loadedFrom;
    }

    /**
     * The version built into the library loaded, read from its bytes when
     * first asked, not during the load; null where none loaded or none is to
     * be read (NativeVersion.Source).
     */
    static synchronized String nativeVersion() {
        if (!versionRead) {
            versionRead = true;
            nativeVersion = loadedBytes == null ? null : loadedBytes.version();
        }
        return nativeVersion;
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
        Path found = file.equals("java.library.path") ? onLibraryPath() : null;
        if (found != null) {
            file = found + " (found on java.library.path)";
        }
        if (failure == null) {
            failure = new Attempt(Attempt.Kind.NOT_LOADED, "pnxprocess loaded " + file + ", but it does not define"
                    + " the natives of " + PACKAGE + " (" + e.getMessage() + ")", null, LoadFailures.NAME_A_LIBRARY
                    + ". A shaded jar must leave this package out of relocation: its natives are bound to its name",
                    e).error();
            thrown = true;
        }
        return failure;
    }

    /** Loads the library, and says where from, or why not. */
    private static Attempt load() {
        String actual = NativeLibrary.class.getPackageName();
        String osName = System.getProperty("os.name");
        String osArch = System.getProperty("os.arch");
        String named = System.getProperty(LIBRARY_PROPERTY, "");
        if (!actual.equals(PACKAGE)) {
            return new Attempt(Attempt.Kind.SETUP, "pnxprocess's classes were relocated from " + PACKAGE + " to "
                    + actual + ", and its natives cannot bind there", "they are bound by their JNI names to " + PACKAGE,
                    "Leave the package " + PACKAGE + " out of relocation in the shaded jar, its classes and its"
                    + " natives/ resources both (with maven-shade-plugin, <exclude>" + PACKAGE + ".**</exclude> in"
                    + " the <relocation>)", null);
        } else if (!named.isEmpty()) {
            Path file = Path.of(named).toAbsolutePath();
            String what = "pnxprocess could not load the native library that -D" + LIBRARY_PROPERTY + " names, " + file;
            String remedy = "Point " + LIBRARY_PROPERTY + " at a " + FILE_NAME + " built for " + osName + " on "
                    + osArch + ", or remove the property to use the copy in the jar";
            TRACE.add("-D" + LIBRARY_PROPERTY + " names " + file);
            return Files.isRegularFile(file) ? loadFile(file, what, remedy) : new Attempt(Attempt.Kind.NOT_FOUND, what,
                    Files.exists(file) ? "it is not a regular file" : "there is no such file", remedy, null);
        }
        boolean musl;
        try {
            musl = osName.toLowerCase(Locale.ROOT).startsWith("linux") && Platform.onMusl();
        } catch (IOException e) {
            return new Attempt(Attempt.Kind.SETUP, "pnxprocess could not tell which C library this JVM runs on",
                    e.getMessage(), e instanceof PosixTrust.NoProc ? PosixTrust.NO_PROC : null, e);
        }
        String platform = Platform.folder(osName, osArch, musl);
        String system = osName + (musl ? " (musl libc)" : "") + " on " + osArch;
        String traced = "platform " + platform + " (" + osName + " on " + osArch + (musl ? ", musl" : "") + ")";
        Attempt bundled = platform == null ? notInJar(traced + "; the jar's copy: none")
                : loadBundled(RESOURCE_ROOT + platform + "/" + FILE_NAME, "its native library for " + platform, traced);
        if (bundled.kind == Attempt.Kind.LOADED || !bundled.triesLibraryPath()) {
            return bundled;
        }
        Attempt path = loadFromLibraryPath();
        if (path.kind == Attempt.Kind.LOADED) {
            return path;
        } else if (bundled.kind != Attempt.Kind.NOT_FOUND) {
            return bundled.then(path);
        }
        String what = "pnxprocess has no native library for " + system + " in its jar, and System.loadLibrary(\""
                + NAME + "\") found none";
        return new Attempt(Attempt.Kind.NOT_FOUND, what, path.why, Platform.served(osName) ? "Build " + FILE_NAME
                + " for this platform, then name the file with -D" + LIBRARY_PROPERTY + "=FILE or put its directory on"
                + " java.library.path (-Djava.library.path=DIR)" : "pnxprocess serves Linux and Windows alone, and its"
                + " build makes no library for " + osName + ": ask Availability.isAvailable() first, and use a"
                + " fallback here", path.cause);
    }

    /** System.load, or a private copy where another class loader has loaded the file. */
    private static Attempt loadFile(Path file, String what, String remedy) {
        Throwable e = systemLoad(file.toString(), null);
        if (e == null) {
            TRACE.add("loaded " + file);
            return Attempt.loaded(file.toString(), NativeVersion.Source.file(file));
        } else if (e instanceof IllegalCallerException) {
            return new Attempt(Attempt.Kind.DENIED, what, LoadFailures.denied(e), LoadFailures.GRANT_ACCESS, e);
        } else if (!loadedByAnotherClassLoader(e)) {
            return new Attempt(Attempt.Kind.NOT_LOADED, what, LoadFailures.loaderMessage(e, file), remedy, e);
        }
        TRACE.add(file + " is loaded by another class loader; loading a private copy");
        try (InputStream in = Files.newInputStream(file)) {
            Attempt copy = extractAndLoad(in, -1, -1, null, null, what);
            return copy.kind == Attempt.Kind.LOADED ? Attempt.loaded(copy.what, NativeVersion.Source.file(file)) : copy;
        } catch (IOException unreadable) {
            return new Attempt(Attempt.Kind.NOT_LOADED, what, privateCopy("could not be read from it (" + unreadable
                    + ")"), remedy, unreadable);
        }
    }

    /**
     * The jar's copy of entry: read through a ZipFile of the jar that holds
     * this class, closed after, where the class comes from a jar file; else
     * as the class loader serves it, past the JDK's jar cache, which would
     * hold the jar open for the life of the JVM.
     */
    private static Attempt loadBundled(String entry, String thing, String traced) {
        try {
            URL location = codeSource();
            Path jar = location == null ? null : fileOf(location);
            if (jar != null && Files.isRegularFile(jar)) {
                try (ZipFile zip = new ZipFile(jar.toFile())) {
                    String name = PACKAGE.replace('.', '/') + "/" + entry;
                    ZipEntry recorded = zip.getEntry(name);
                    if (recorded == null) {
                        return notInJar(traced + "; the jar's copy: none");
                    }
                    // As the class loader names it.
                    TRACE.add(traced + "; the jar's copy: jar:" + location + "!/" + name);
                    try (InputStream in = zip.getInputStream(recorded)) {
                        return extractAndLoad(in, recorded.getSize(), recorded.getCrc(), entry, null, thing);
                    }
                }
            }
            URL bundled = NativeLibrary.class.getResource(entry);
            if (bundled == null) {
                return notInJar(traced + "; the jar's copy: none");
            }
            TRACE.add(traced + "; the jar's copy: " + bundled);
            URLConnection connection = bundled.openConnection();
            connection.setUseCaches(false);
            try (InputStream in = connection.getInputStream()) {
                JarEntry recorded = connection instanceof JarURLConnection
                        ? ((JarURLConnection) connection).getJarEntry() : null;
                return extractAndLoad(in, recorded == null ? -1 : recorded.getSize(),
                        recorded == null ? -1 : recorded.getCrc(), entry, null, thing);
            }
        } catch (IOException e) {
            return new Attempt(Attempt.Kind.DAMAGED, "pnxprocess could not use " + thing, "the jar is damaged: " + e,
                    LoadFailures.REPLACE_JAR, e);
        }
    }

    /** The file that a file: URL names, or null where it names none that this file system has. */
    private static Path fileOf(URL location) {
        try {
            return Path.of(location.toURI());
        } catch (java.net.URISyntaxException | RuntimeException notAFile) {
            return null;
        }
    }

    /**
     * The jar's entry read again, by the route that {@link #loadBundled} took,
     * for the version of the copy loaded from it; null where it is gone.
     */
    static InputStream openBundled(String entry) throws IOException {
        URL location = codeSource();
        Path jar = location == null ? null : fileOf(location);
        if (jar != null && Files.isRegularFile(jar)) {
            ZipFile zip = new ZipFile(jar.toFile());
            ZipEntry recorded = zip.getEntry(PACKAGE.replace('.', '/') + "/" + entry);
            if (recorded == null) {
                zip.close();
                return null;
            }
            return new FilterInputStream(zip.getInputStream(recorded)) {
                @Override
                public void close() throws IOException {
                    zip.close();
                }
            };
        }
        URL bundled = NativeLibrary.class.getResource(entry);
        if (bundled == null) {
            return null;
        }
        URLConnection connection = bundled.openConnection();
        connection.setUseCaches(false);
        return connection.getInputStream();
    }

    private static Attempt notInJar(String step) {
        TRACE.add(step);
        return new Attempt(Attempt.Kind.NOT_FOUND, "", null, null, null);
    }

    /** The file: URL that this class was loaded from, a jar or a directory, or null where it came from elsewhere. */
    private static URL codeSource() {
        try {
            URL location = NativeLibrary.class.getProtectionDomain().getCodeSource().getLocation();
            return location.getProtocol().equals("file") ? location : null;
        } catch (RuntimeException noCodeSource) {
            return null;
        }
    }

    /**
     * Copies in into a new private directory under the base and loads it
     * there, with load where one is given (a test's). For the jar's copy of
     * entry, a size not negative and a CRC-32 are checked before the load;
     * with entry null it is a private copy of the file that what names.
     */
    static Attempt extractAndLoad(InputStream in, long size, long crc, String entry, Consumer<String> load,
            String what) {
        String into = "the " + baseSource() + " directory";
        PrivateDirectory directory;
        try {
            Path base = base();
            into = base + " (" + baseSource() + ")";
            TRACE.add("extracting into " + into);
            directory = PrivateDirectory.create(base, NAME + "-", FILE_NAME, TRACE);
        } catch (IOException e) {
            return notExtracted(entry != null, what, into, LoadFailures.whyNotExtracted(e), e);
        }
        Path copy = directory.path().resolve(FILE_NAME);
        Attempt attempt;
        try {
            CheckedInputStream checked = new CheckedInputStream(in, new CRC32());
            long read = directory.write(checked, size);
            long sum = checked.getChecksum().getValue();
            boolean damaged = size >= 0 && (read != size || sum != crc);
            Throwable e = damaged ? null : systemLoad(copy.toString(), load);
            if (damaged) {
                attempt = new Attempt(Attempt.Kind.DAMAGED, "pnxprocess could not use " + what, "the jar is damaged: "
                        + entry + " reads as " + (read > size ? "more than " + size + " bytes" : read + " bytes with"
                        + " CRC-32 " + Long.toHexString(sum)) + ", but the jar records " + size + " bytes with CRC-32 "
                        + Long.toHexString(crc), LoadFailures.REPLACE_JAR, null);
            } else if (e == null) {
                TRACE.add("loaded " + copy);
                directory.loaded(TRACE);
                return Attempt.loaded(copy.toString(), entry == null ? null : NativeVersion.Source.entry(entry, sum));
            } else if (e instanceof IllegalCallerException) {
                attempt = new Attempt(Attempt.Kind.DENIED, entry != null ? "pnxprocess could not load " + what : what,
                        LoadFailures.denied(e), LoadFailures.GRANT_ACCESS, e);
            } else if (Files.notExists(copy, LinkOption.NOFOLLOW_LINKS)) {
                attempt = notExtracted(entry != null, what, into, "its directory " + directory.path() + " was removed"
                        + " before the library was loaded. Another run's clean-up takes a " + NAME + "-* directory"
                        + " left untouched for " + PrivateDirectory.LEFTOVER_MINUTES + " minutes: this JVM may have"
                        + " been stopped or swapping for that long", e);
            } else {
                TRACE.add("the copy did not load: " + e.getMessage());
                String why = LoadFailures.loaderMessage(e, copy);
                attempt = new Attempt(Attempt.Kind.NOT_LOADED, entry != null ? "pnxprocess extracted " + what + " to "
                        + copy + " but could not load it" : what, entry != null ? why : privateCopy("was written to "
                        + copy + " but could not load it: " + why), LoadFailures.remedy(copy, why, into), e);
            }
        } catch (ZipException | EOFException damaged) { // only reading the jar throws these
            attempt = new Attempt(Attempt.Kind.DAMAGED, "pnxprocess could not use " + what, "the jar is damaged: "
                    + damaged, LoadFailures.REPLACE_JAR, damaged);
        } catch (IOException e) {
            attempt = notExtracted(entry != null, what, into, LoadFailures.whyNotExtracted(e), e);
        }
        directory.remove();
        return attempt;
    }

    private static Attempt notExtracted(boolean jar, String what, String into, String why, Throwable cause) {
        return new Attempt(Attempt.Kind.SETUP, jar ? "pnxprocess could not extract " + what + " into " + into : what,
                jar ? why : privateCopy("could not be made into " + into + ": " + why), cause instanceof
                PosixTrust.NoProc ? PosixTrust.NO_PROC : LoadFailures.SET_TMPDIR, cause);
    }

    private static String privateCopy(String why) {
        return "another class loader has loaded it, and a private copy of it for this one " + why;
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

    /** Tries java.library.path: loaded, or a private copy of the file there, or why not. */
    private static Attempt loadFromLibraryPath() {
        TRACE.add("trying System.loadLibrary(\"" + NAME + "\") on java.library.path "
                + System.getProperty("java.library.path", ""));
        try {
            System.loadLibrary(NAME);
            TRACE.add("loaded " + NAME + " from java.library.path");
            Path found = onLibraryPath();
            return Attempt.loaded("java.library.path", found == null ? null : NativeVersion.Source.file(found));
        } catch (UnsatisfiedLinkError | IllegalCallerException e) {
            Path file = loadedByAnotherClassLoader(e) ? onLibraryPath() : null;
            if (file != null) {
                return loadFile(file, "pnxprocess found " + file + " on java.library.path",
                        LoadFailures.NAME_A_LIBRARY);
            }
            boolean denied = e instanceof IllegalCallerException;
            return new Attempt(denied ? Attempt.Kind.DENIED : Attempt.Kind.NOT_FOUND, "System.loadLibrary(\"" + NAME
                    + "\")", denied ? LoadFailures.denied(e) : e.getMessage(),
                    denied ? LoadFailures.GRANT_ACCESS : null, e);
        }
    }

    /** The first file of the library's name on java.library.path, as the VM searches, or null. */
    private static Path onLibraryPath() {
        for (String dir : libraryPath()) {
            if (!dir.isEmpty() && Files.isRegularFile(Path.of(dir, FILE_NAME))) {
                return Path.of(dir, FILE_NAME).toAbsolutePath();
            }
        }
        return null;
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
}
