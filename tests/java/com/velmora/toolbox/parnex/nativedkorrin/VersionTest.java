// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.jar.JarFile;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The jar's version and the loaded library's: alike for the jar's own copy,
 * and the other build's where a library of another version is named or found
 * on java.library.path. On the module path, LibraryJarTest asks both.
 */
class VersionTest {
    private static final String VERSION = System.getProperty("pnx.test.version");

    @TempDir
    Path tmp;

    /** This JVM loads the jar's copy, from the jar on its class path. */
    @Test
    void jarsCopyOnTheClassPathHasTheJarsVersion() {
        assertEquals(List.of(VERSION, VERSION), List.of(Availability.version(), Availability.nativeVersion()));
    }

    /**
     * The jar's copy is removed after its load, so its version is read from
     * the jar's entry when asked: only where that entry is still the copy
     * loaded, as its CRC-32 tells.
     */
    @Test
    void jarsEntryGivesTheVersionOnlyWhileItIsTheCopyLoaded() throws IOException {
        String entry = LoaderTest.nativeEntry();
        long crc;
        try (JarFile jar = new JarFile(System.getProperty("pnx.test.libraryJar"))) {
            crc = jar.getJarEntry(entry).getCrc();
        }
        String relative = entry.substring(entry.indexOf(NativeLibrary.RESOURCE_ROOT));
        String none = NativeLibrary.RESOURCE_ROOT + "none/" + NativeLibrary.FILE_NAME;
        assertEquals(Arrays.asList(VERSION, null, null), Arrays.asList(
                NativeVersion.Source.entry(relative, crc).version(),
                NativeVersion.Source.entry(relative, crc ^ 1).version(),
                NativeVersion.Source.entry(none, crc).version()));
    }

    @ParameterizedTest
    @CsvSource({
        "the named file,        0.9.0.0, true",
        "java.library.path,     0.9.0.0, true",
        "a missing named file,  null,    false",
    })
    void otherLibrariesTellTheirOwnVersion(String where, String nativeVersion, boolean available) throws Exception {
        String other = System.getProperty("pnx.test.otherVersionLibrary");
        // It is built by the build machine's compiler, for its own platform alone.
        assumeTrue(other != null && "linux-x86_64".equals(LoaderTest.platform()),
                "no library of another version is built for this platform");
        List<String> flags = new ArrayList<>(List.of("-D" + NativeLibrary.TMPDIR_PROPERTY + "=" + tmp));
        Path jar = Path.of(System.getProperty("pnx.test.libraryJar"));
        switch (where) {
            case "the named file":
                flags.add("-D" + NativeLibrary.LIBRARY_PROPERTY + "=" + other);
                break;
            case "java.library.path":
                jar = LoaderTest.jarWithNative(tmp.resolve("no-natives.jar"), null);
                flags.add("-Djava.library.path=" + Path.of(other).getParent());
                break;
            default:
                flags.add("-D" + NativeLibrary.LIBRARY_PROPERTY + "=" + tmp.resolve("missing").resolve(
                        System.mapLibraryName("pnxprocess")));
        }
        ChildJvm.Result child = ChildJvm.run(LoaderTest.withLibraryJar(jar, ChildJvm.command(flags,
                VersionScenario.class)));
        assertEquals(0, child.exitCode(), child.stderr());
        // The other library is the build machine's own: a root with an older glibc cannot load it.
        assumeTrue(!available || !child.stderr().contains("version `GLIBC"),
                "this system's glibc cannot load the build machine's own library: " + child.stderr());
        assertEquals("version=" + VERSION + " native=" + nativeVersion + " available=" + available,
                child.stdoutText().strip());
    }

    /**
     * The scan of a library's bytes, fed in chunks of each size, so that the
     * marker and the version also fall across the ends of reads: the version
     * after the what(1) marker, up to its NUL; none where the text after the
     * marker is not a version or has no end.
     */
    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "xx@(#)pnxprocess 1.2.3.4~yy                          | 1.2.3.4",
        "@@(#)pnxprocess 1.2.3.4~                             | 1.2.3.4",
        "@(#)pnxprocess 1.0.0.0-dev~                          | 1.0.0.0-dev",
        "@(#)pnxprocess ~@(#)pnxprocess 2.0.0.0~              | 2.0.0.0",
        "@(#)pnxprocess 1.2 3~@(#)pnxprocess 3.0.0.0~         | 3.0.0.0",
        "@(#)pnxprocess 1.2.3.4~@(#)pnxprocess 5.0.0.0~       | 1.2.3.4",
        "@(#)pnxproces 1.2.3.4~                               | ",
        "@(#)pnxprocess 1.2.3.4                               | ",
        "pnxprocess_version~1.2.3.4~                          | ",
    })
    void scanFindsTheVersionAfterTheMarker(String bytes, String expected) throws IOException {
        byte[] file = bytes.replace('~', '\0').getBytes(StandardCharsets.ISO_8859_1);
        for (int chunk = 1; chunk <= file.length; chunk++) {
            try (NativeVersion scan = new NativeVersion(new ByteArrayInputStream(file))) {
                byte[] buffer = new byte[chunk];
                while (scan.read(buffer, 0, chunk) > 0) {
                    // scanned as read
                }
                assertEquals(expected, scan.found(), "in reads of " + chunk + " bytes");
            }
            try (InputStream scan = new NativeVersion(new ByteArrayInputStream(file))) {
                while (scan.read() >= 0) {
                    // one byte at a time
                }
                assertEquals(expected, ((NativeVersion) scan).found(), "read a byte at a time");
            }
        }
        Path written = Files.write(tmp.resolve("library"), file);
        assertEquals(expected, NativeVersion.Source.file(written).version(), "from a file");
    }
}
