// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.function.Consumer;
import java.util.zip.CRC32;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;
import java.util.zip.ZipOutputStream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.condition.EnabledOnOs;
import org.junit.jupiter.api.condition.OS;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

/** What the loader does with a damaged jar, a path it cannot encode, its jar, and a directory taken from it. */
class LoaderFaultTest {
    @TempDir
    Path tmp;

    /**
     * 64 bytes flipped in the deflated data of this platform's native, at a
     * fraction of the way through it. The JDK's jar stream checks neither
     * the CRC nor the size, so most places inflate to a wrong library that,
     * loaded, would crash the dynamic loader.
     */
    @ParameterizedTest(name = "at {0} of the entry")
    @ValueSource(doubles = {0.03, 0.10, 0.25, 0.50, 0.75, 0.90, 0.98})
    void damagedNativeIsRefusedWithOneError(double at) throws Exception {
        Path jar = damaged(tmp.resolve("damaged.jar"), at);
        ChildJvm.Result child = ChildJvm.run(LoaderTest.withLibraryJar(jar, ChildJvm.command(
                List.of("-Dpnxprocess.tmpdir=" + tmp, "-Djava.library.path="), BundledLibraryScenario.class)));
        String out = child.stdoutText();
        assertEquals(0, child.exitCode(), out + child.stderr());
        assertTrue(out.startsWith("error=pnxprocess could not use its native library for " + LoaderTest.platform()
                + ": "), out);
        // Mostly the digest; near the start the inflater itself may refuse.
        assertTrue(out.contains(": the jar is damaged: ") || out.contains("ZipException")
                || out.contains("ZLIB"), out);
        assertTrue(out.contains("did not load one from java.library.path either"), out);
        System.out.println("damaged at " + at + ": " + out.strip());
    }

    /**
     * The library's native entry stored, not deflated, and one byte of it
     * flipped: it reads at the length that the jar records, and only its
     * CRC-32 differs. The error gives both sums and the size, and why
     * java.library.path, tried after, failed too.
     */
    @Test
    void nativeDamagedAtItsRecordedLengthIsToldByItsCrc() throws Exception {
        Path stored = tmp.resolve("stored.jar");
        byte[] library = null;
        try (ZipFile in = new ZipFile(System.getProperty("pnx.test.libraryJar"));
                ZipOutputStream out = new ZipOutputStream(Files.newOutputStream(stored))) {
            for (ZipEntry entry : Collections.list(in.entries())) {
                byte[] bytes = in.getInputStream(entry).readAllBytes();
                ZipEntry copy = new ZipEntry(entry.getName());
                if (entry.getName().equals(LoaderTest.nativeEntry())) {
                    library = bytes;
                    CRC32 crc = new CRC32();
                    crc.update(bytes);
                    copy.setMethod(ZipEntry.STORED);
                    copy.setSize(bytes.length);
                    copy.setCrc(crc.getValue());
                }
                out.putNextEntry(copy);
                out.write(bytes);
                out.closeEntry();
            }
        }
        assertNotNull(library, "no " + LoaderTest.nativeEntry() + " in the library jar");
        Path jar = damaged(stored, tmp.resolve("damaged.jar"), 0.5, 1);
        CRC32 recorded = new CRC32();
        recorded.update(library);
        library[library.length / 2] ^= 0x5a;
        CRC32 read = new CRC32();
        read.update(library);
        ChildJvm.Result child = ChildJvm.run(LoaderTest.withLibraryJar(jar, ChildJvm.command(
                List.of("-Dpnxprocess.tmpdir=" + tmp, "-Djava.library.path="), BundledLibraryScenario.class)));
        String entry = "natives/" + LoaderTest.platform() + "/" + System.mapLibraryName("pnxprocess");
        String out = child.stdoutText();
        assertTrue(out.startsWith("error=pnxprocess could not use its native library for " + LoaderTest.platform() + ": the jar is"
                + " damaged: " + entry + " reads as " + library.length + " bytes with CRC-32 "
                + Long.toHexString(read.getValue()) + ", but the jar records " + library.length + " bytes with CRC-32 "
                + Long.toHexString(recorded.getValue()) + ". Replace the jar with an intact copy. System.loadLibrary("
                + "\"pnxprocess\") did not load one from java.library.path either: no pnxprocess in java.library.path"),
                out + child.stderr());
    }

    /**
     * A native whose recorded size is one byte short of what it inflates to,
     * or one byte past it: the error gives the size read, or that it read
     * more, and the size and CRC-32 that the jar records.
     */
    @ParameterizedTest(name = "recorded size {0} byte")
    @ValueSource(ints = {-1, 1})
    void nativeThatInflatesToAnotherLengthIsToldBySize(int off) throws Exception {
        byte[] jar = Files.readAllBytes(Path.of(System.getProperty("pnx.test.libraryJar")));
        ByteBuffer zip = ByteBuffer.wrap(jar).order(ByteOrder.LITTLE_ENDIAN);
        int header = centralHeader(jar, zip);
        long size = Integer.toUnsignedLong(zip.getInt(header + 24));
        long crc = Integer.toUnsignedLong(zip.getInt(header + 16));
        zip.putInt(header + 24, (int) (size + off));
        Path damaged = Files.write(tmp.resolve("resized.jar"), jar);
        ChildJvm.Result child = ChildJvm.run(LoaderTest.withLibraryJar(damaged, ChildJvm.command(
                List.of("-Dpnxprocess.tmpdir=" + tmp, "-Djava.library.path="), BundledLibraryScenario.class)));
        String entry = "natives/" + LoaderTest.platform() + "/" + System.mapLibraryName("pnxprocess");
        String out = child.stdoutText();
        assertTrue(out.startsWith("error=pnxprocess could not use its native library for " + LoaderTest.platform()
                + ": the jar is damaged: " + entry + " reads as " + (off < 0 ? "more than " + (size + off) + " bytes"
                : size + " bytes with CRC-32 " + Long.toHexString(crc)) + ", but the jar records " + (size + off)
                + " bytes with CRC-32 " + Long.toHexString(crc) + ". Replace the jar with an intact copy. "), out
                + child.stderr());
    }

    /** The offset of the central directory's header for this platform's native in jar. */
    private static int centralHeader(byte[] jar, ByteBuffer zip) {
        int end = jar.length - 22;
        while (zip.getInt(end) != 0x06054b50) {
            end--;
        }
        int header = zip.getInt(end + 16);
        for (int i = 0; i < Short.toUnsignedInt(zip.getShort(end + 10)); i++) {
            int nameLength = Short.toUnsignedInt(zip.getShort(header + 28));
            if (new String(jar, header + 46, nameLength, StandardCharsets.UTF_8).equals(LoaderTest.nativeEntry())) {
                return header;
            }
            header += 46 + nameLength + Short.toUnsignedInt(zip.getShort(header + 30))
                    + Short.toUnsignedInt(zip.getShort(header + 32));
        }
        throw new AssertionError("no " + LoaderTest.nativeEntry() + " in the library jar");
    }

    /**
     * The one error of a failed try and of java.library.path after it: the
     * first try's error is the cause, the library path's is suppressed, and
     * the message gives why each failed.
     */
    @Test
    void oneErrorCarriesTheFirstCauseAndSuppressesTheLibraryPaths() {
        UnsatisfiedLinkError jar = new UnsatisfiedLinkError("invalid ELF header");
        UnsatisfiedLinkError path = new UnsatisfiedLinkError("no pnxprocess in java.library.path");
        UnsatisfiedLinkError error = new Attempt(Attempt.Kind.NOT_LOADED, "pnxprocess extracted it", "invalid ELF"
                + " header", "Name one", jar).then(new Attempt(Attempt.Kind.NOT_FOUND, "System.loadLibrary",
                        "no pnxprocess in java.library.path", null, path)).error();
        assertEquals("pnxprocess extracted it: invalid ELF header. Name one. System.loadLibrary(\"pnxprocess\") did not"
                + " load one from java.library.path either: no pnxprocess in java.library.path", error.getMessage());
        assertSame(jar, error.getCause());
        assertEquals(List.of(path), List.of(error.getSuppressed()));
    }

    /** A copy of jar with bytes of the native's stored data flipped, at the fraction given. */
    private static Path damaged(Path target, double fraction) throws IOException {
        return damaged(Path.of(System.getProperty("pnx.test.libraryJar")), target, fraction, 64);
    }

    private static Path damaged(Path source, Path target, double fraction, int flipped) throws IOException {
        byte[] jar = Files.readAllBytes(source);
        ByteBuffer zip = ByteBuffer.wrap(jar).order(ByteOrder.LITTLE_ENDIAN);
        int header = centralHeader(jar, zip);
        int local = zip.getInt(header + 42);
        int data = local + 30 + Short.toUnsignedInt(zip.getShort(local + 26)) + Short.toUnsignedInt(zip.getShort(local + 28));
        int start = data + (int) (Integer.toUnsignedLong(zip.getInt(header + 20)) * fraction);
        for (int k = 0; k < flipped; k++) {
            jar[start + k] ^= 0x5a;
        }
        return Files.write(target, jar);
    }

    /** Under the C locale, file names are ASCII: a property naming "é" is no path, and says so. */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "pnxprocess.tmpdir  | error=pnxprocess could not extract its native library for PLATFORM into the pnxprocess.tmpdir directory: ",
        "pnxprocess.library | error=pnxprocess could not load its native library: java.nio.file.InvalidPathException: ",
    })
    @EnabledOnOs(value = OS.LINUX, disabledReason = "Windows names files in UTF-16")
    void pathThatThePlatformCannotEncodeIsTheOneError(String property, String expected) throws Exception {
        String out = inTheCLocale(List.of("-D" + property + "=" + tmp + "/caf\u00e9"), tmp);
        assertTrue(out.startsWith(expected.replace("PLATFORM", LoaderTest.platform())), out);
    }

    /**
     * Nor is a working directory named "café", which the load does not need;
     * a load that fails gives the loader's own error, though the logger that
     * it tells its steps to cannot start there (JDK 17).
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "the jar's copy       | -Dpnxprocess.debug=false              | loadedFrom=",
        "a missing named file | -Dpnxprocess.library=/nonexistent/lib | error=pnxprocess could not load the native library that -Dpnxprocess.library names, /nonexistent/lib: there is no such file. ",
    })
    @EnabledOnOs(value = OS.LINUX, disabledReason = "Windows names files in UTF-16")
    void workingDirectoryThatThePlatformCannotEncodeIsNoError(String description, String flag, String expected)
            throws Exception {
        String out = inTheCLocale(List.of(flag, "-Dpnxprocess.tmpdir=" + tmp),
                Files.createDirectory(tmp.resolve("caf\u00e9")));
        assertTrue(out.startsWith(expected), out);
    }

    /** The scenario's output in a child JVM under LANG=C, run in dir; it must exit normally, without an initialiser's error. */
    private static String inTheCLocale(List<String> jvmArgs, Path dir) throws Exception {
        ProcessBuilder builder = new ProcessBuilder(ChildJvm.command(jvmArgs, BundledLibraryScenario.class))
                .directory(dir.toFile());
        builder.environment().keySet().removeIf(name -> name.startsWith("LC_"));
        builder.environment().put("LANG", "C");
        Process process = builder.start();
        process.getOutputStream().close();
        String err = new String(ChildJvm.drainWithin(process, process.getErrorStream(), 120));
        String out = new String(ChildJvm.drainWithin(process, process.getInputStream(), 120));
        assertEquals(0, process.waitFor(), out + err);
        assertFalse(err.contains("ExceptionInInitializerError"), err);
        return out;
    }

    /**
     * Closing the class loader closes the jar: no descriptor stays on it,
     * and under Windows it can be deleted. The control reads the native as
     * the JDK's jar cache serves it, which keeps the jar open.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource({"uncached, 0, true", "cached, 1, false"})
    void closedClassLoaderLeavesTheJarClosed(String mode, int linuxDescriptors, boolean windowsDeletes)
            throws Exception {
        Path jar = Files.copy(Path.of(System.getProperty("pnx.test.libraryJar")), tmp.resolve("webapp.jar"));
        ChildJvm.Result child = ChildJvm.run(List.of("-Dpnxprocess.tmpdir=" + tmp), ClosedJarScenario.class,
                jar.toString(), mode);
        List<String> lines = List.of(child.stdoutText().split("\\R"));
        assertTrue(lines.get(0).startsWith("pid="), child.stdoutText() + child.stderr());
        if (OS.LINUX.isCurrentOs()) {
            assertEquals("openDescriptors=" + linuxDescriptors, lines.get(1));
        } else if (OS.WINDOWS.isCurrentOs()) {
            assertEquals("deleted=" + windowsDeletes, lines.get(2));
        }
    }

    /**
     * A run stalled long enough for another run's clean-up to take its
     * directory says so, and does not call that a library that does not
     * load. The load step here takes the directory away as that clean-up
     * would, then loads as System.load does: a missing file does not load.
     */
    @Test
    void directoryTakenBeforeTheLoadIsNamedAsSuch() throws Exception {
        List<Path> loaded = new ArrayList<>();
        AtomicInteger takeAway = new AtomicInteger(1);
        Consumer<String> load = copy -> {
            Path file = Path.of(copy);
            if (takeAway.getAndDecrement() > 0) {
                sweepAway(file.getParent());
            }
            if (!Files.exists(file)) {
                throw new UnsatisfiedLinkError("Can't load library: " + copy);
            }
            loaded.add(file);
        };
        Attempt taken = extract(load);
        assertEquals(Attempt.Kind.SETUP, taken.kind);
        assertEquals(List.of(), loaded);
        assertTrue(taken.what.startsWith("pnxprocess could not extract a library into "), taken.what);
        assertTrue(taken.why.contains(" was removed before the library was loaded. Another run's clean-up"
                + " takes a pnxprocess-* directory left untouched for 5 minutes"), taken.why);

        Attempt left = extract(load);
        assertEquals(Attempt.Kind.LOADED, left.kind);
        assertEquals(List.of(Path.of(left.what)), loaded, "a directory left alone loads");

        // The control: a copy that is there and does not load is no directory taken away.
        AtomicInteger tries = new AtomicInteger();
        Attempt refused = extract(file -> {
            tries.incrementAndGet();
            throw new UnsatisfiedLinkError(file + ": invalid ELF header");
        });
        assertEquals(1, tries.get());
        assertEquals(Attempt.Kind.NOT_LOADED, refused.kind);
        assertTrue(refused.what.endsWith(" but could not load it"), refused.what);
        assertEquals("invalid ELF header", refused.why);
    }

    private Attempt extract(Consumer<String> load) throws Exception {
        String saved = System.getProperty(NativeLibrary.TMPDIR_PROPERTY);
        System.setProperty(NativeLibrary.TMPDIR_PROPERTY, tmp.toString());
        try (InputStream library = new ByteArrayInputStream("a library".getBytes(StandardCharsets.US_ASCII))) {
            return NativeLibrary.extractAndLoad(library, -1, -1, "entry", load, "a library");
        } finally {
            if (saved == null) {
                System.clearProperty(NativeLibrary.TMPDIR_PROPERTY);
            } else {
                System.setProperty(NativeLibrary.TMPDIR_PROPERTY, saved);
            }
        }
    }

    private static void sweepAway(Path dir) {
        try {
            try (var entries = Files.list(dir)) {
                for (Path entry : (Iterable<Path>) entries::iterator) {
                    Files.delete(entry);
                }
            }
            Files.delete(dir);
        } catch (IOException e) {
            throw new AssertionError(e);
        }
    }
}
