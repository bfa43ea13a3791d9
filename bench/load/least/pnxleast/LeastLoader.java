// SPDX-License-Identifier: Apache-2.0
package pnxleast;

import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.net.URISyntaxException;
import java.net.URL;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.security.CodeSource;
import java.util.Set;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;

/**
 * The load benchmark's least loader (bench/run-load-bench.sh): the least
 * that a library can do to load a native from its jar and still be safe, the
 * limit that pnxprocess's loader is measured against.
 *
 * <p>Its static initialiser makes a new directory in java.io.tmpdir, of mode
 * 0700 from its creation (an exclusive mkdir with that mode, so no other user
 * can have put or can put anything in it, and no rename or chmod follows),
 * copies its jar's entry pnxleast/libpnxleast.so into it (read from the jar
 * itself when that is a local file, else through the class loader), loads
 * the copy with System.load and deletes the copy and the directory, loaded
 * or not. The directory's name need not be secret, only unused: one that
 * exists is passed over for the next. It checks nothing else, and extracts
 * on every load, as the simplest loaders do.
 *
 * <p>Like LoadMain it builds no string by concatenation (it is compiled with
 * -XDstringConcat=inline) and uses no lambda.
 */
public final class LeastLoader {
    private static final String NATIVE = "libpnxleast.so";
    private static final String ENTRY = "pnxleast/" + NATIVE;

    static {
        load();
    }

    private LeastLoader() {}

    /** Returns 42: a C function that does nothing else. */
    public static native int value();

    private static void load() {
        Path directory = newDirectory();
        Path library = directory.resolve(NATIVE);
        try {
            File jar = ownJar();
            if (jar != null) {
                try (ZipFile zip = new ZipFile(jar)) {
                    ZipEntry entry = zip.getEntry(ENTRY);
                    if (entry == null) {
                        throw new UnsatisfiedLinkError("no " + ENTRY + " in " + jar);
                    }
                    try (InputStream in = zip.getInputStream(entry)) {
                        copy(in, library);
                    }
                }
            } else {
                try (InputStream in = LeastLoader.class.getResourceAsStream(NATIVE)) {
                    if (in == null) {
                        throw new UnsatisfiedLinkError("no " + ENTRY + " beside pnxleast.LeastLoader");
                    }
                    copy(in, library);
                }
            }
            System.load(library.toString());
        } catch (IOException e) {
            throw new UnsatisfiedLinkError("cannot copy " + NATIVE + " to " + library + ": " + e);
        } finally {
            try {
                Files.deleteIfExists(library);
                Files.delete(directory);
            } catch (IOException e) {
                throw new UnsatisfiedLinkError("cannot delete " + directory + ": " + e);
            }
        }
    }

    /**
     * The jar this class came from, when it is a local file, or null. The entry is read from it directly:
     * the class loader's lookup asks the JDK's modules first, whose image reader, on its first use, calls
     * a method by reflection, which on JDK 25 spins method handles and loads the class-file API.
     */
    private static File ownJar() {
        CodeSource source = LeastLoader.class.getProtectionDomain().getCodeSource();
        URL location = source == null ? null : source.getLocation();
        if (location == null || !location.getProtocol().equals("file") || !location.getPath().endsWith(".jar")) {
            return null;
        }
        try {
            return new File(location.toURI());
        } catch (URISyntaxException | IllegalArgumentException e) {
            return null;
        }
    }

    /**
     * Copies in to library. A FileOutputStream, not Files.copy, whose channels load more classes:
     * in a new directory of mode 0700 no one else can have made the file or a link in its place.
     */
    private static void copy(InputStream in, Path library) throws IOException {
        try (FileOutputStream out = new FileOutputStream(library.toFile())) {
            in.transferTo(out);
        }
    }

    /** A new directory of mode 0700 in java.io.tmpdir. */
    private static Path newDirectory() {
        Path parent = Paths.get(System.getProperty("java.io.tmpdir"));
        long name = System.nanoTime();
        for (int attempt = 0; ; attempt++) {
            Path directory = parent.resolve("pnxleast-" + Long.toHexString(name + attempt));
            try {
                // Set.of, not EnumSet.of, which finds the enum's constants by reflection: on JDK 25 that
                // spins method handles and loads the class-file API.
                return Files.createDirectory(directory, PosixFilePermissions.asFileAttribute(
                        Set.of(PosixFilePermission.OWNER_READ, PosixFilePermission.OWNER_WRITE,
                                PosixFilePermission.OWNER_EXECUTE)));
            } catch (FileAlreadyExistsException e) {
                if (attempt == 99) {
                    throw new UnsatisfiedLinkError("cannot make a directory for " + NATIVE + " in " + parent
                            + ": 100 names taken, the last " + directory);
                }
            } catch (IOException e) {
                throw new UnsatisfiedLinkError("cannot make a directory for " + NATIVE + " in " + parent + ": " + e);
            }
        }
    }
}
