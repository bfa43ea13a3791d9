package com.velmora.toolbox.parnex.nativedkorrin;

import java.io.IOException;
import java.io.InputStream;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.Locale;

/**
 * Loads the native half of this package once, on first use of either class.
 *
 * <p>A library on {@code java.library.path} always wins. Otherwise the copy
 * bundled in this jar for the running OS and architecture is extracted into a
 * fresh temporary directory that only the current user can read, loaded from
 * there, and removed again as soon as the OS allows.
 */
final class NativeLibrary {
    static final String NAME = "pnxprocess";

    /** Where the bundled copies live inside the jar, one folder per platform. */
    static final String RESOURCE_ROOT = "natives/";

    private static final String loadedFrom;

    static {
        loadedFrom = load();
    }

    private NativeLibrary() {}

    /** Forces the class initialiser, and with it the library load. */
    static void ensureLoaded() {}

    /** "java.library.path", or the path the bundled copy was loaded from. */
    static String loadedFrom() {
        return loadedFrom;
    }

    /** The platform folder name, such as linux-x86_64, or null if unsupported. */
    static String platform(String osName, String osArch) {
        String os = osName.toLowerCase(Locale.ROOT);
        String arch = osArch.toLowerCase(Locale.ROOT);
        boolean x64 = arch.equals("amd64") || arch.equals("x86_64");
        if (os.startsWith("linux") && x64) {
            return "linux-x86_64";
        }
        if (os.startsWith("windows") && x64) {
            return "windows-x86_64";
        }
        return null;
    }

    private static String load() {
        try {
            System.loadLibrary(NAME);
            return "java.library.path";
        } catch (UnsatisfiedLinkError notOnLibraryPath) {
            try {
                return loadBundled();
            } catch (UnsatisfiedLinkError bundled) {
                bundled.addSuppressed(notOnLibraryPath);
                throw bundled;
            }
        }
    }

    private static String loadBundled() {
        String osName = System.getProperty("os.name");
        String osArch = System.getProperty("os.arch");
        String platform = platform(osName, osArch);
        String fileName = System.mapLibraryName(NAME);
        InputStream resource = platform == null ? null
                : NativeLibrary.class.getResourceAsStream(RESOURCE_ROOT + platform + "/" + fileName);
        if (resource == null) {
            throw new UnsatisfiedLinkError("pnxprocess has no native library for " + osName + " on " + osArch
                    + "; build " + fileName + " for this platform and put its directory on java.library.path"
                    + " (-Djava.library.path=DIR)");
        }
        Path directory = null;
        Path library = null;
        try (resource) {
            directory = privateTempDirectory();
            library = directory.resolve(fileName);
            Files.copy(resource, library, StandardCopyOption.REPLACE_EXISTING);
            System.load(library.toAbsolutePath().toString());
            return library.toAbsolutePath().toString();
        } catch (IOException e) {
            UnsatisfiedLinkError error = new UnsatisfiedLinkError(
                    "pnxprocess could not extract its native library for " + platform + ": " + e);
            error.initCause(e);
            throw error;
        } finally {
            removeWhenPossible(directory, library);
        }
    }

    private static Path privateTempDirectory() throws IOException {
        if (FileSystems.getDefault().supportedFileAttributeViews().contains("posix")) {
            return Files.createTempDirectory(NAME + "-",
                    PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
        }
        // Elsewhere the user's own temporary directory already keeps other users out.
        return Files.createTempDirectory(NAME + "-");
    }

    // A loaded library can be unlinked at once on POSIX systems; Windows keeps
    // the file locked while it is loaded, so there both go at exit if they can
    // (the directory registered first, so that it is deleted last).
    private static void removeWhenPossible(Path directory, Path library) {
        if (directory == null) {
            return;
        }
        try {
            if (library != null) {
                Files.deleteIfExists(library);
            }
            Files.deleteIfExists(directory);
        } catch (IOException stillInUse) {
            directory.toFile().deleteOnExit();
            if (library != null) {
                library.toFile().deleteOnExit();
            }
        }
    }
}
