package com.velmora.toolbox.parnex.nativedkorrin;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.jar.JarFile;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.condition.EnabledOnOs;
import org.junit.jupiter.api.condition.OS;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** What the loader reads from ELF headers and mounts to name why a library did not load. */
class LoadDiagnosisTest {
    @TempDir
    Path tmp;

    @ParameterizedTest(name = "{0} vs {1}")
    @CsvSource({"2.17, 2.17, 0", "2.2.5, 2.17, -1", "2.34, 2.31, 1", "2.3, 2.3.4, -1", "2.17, 2.17.0, 0"})
    void versionsCompareAsNumbers(String a, String b, int expected) {
        assertEquals(expected, LoadDiagnosis.compareVersions(a, b));
    }

    /** The jar's Linux libraries are built against glibc 2.17's symbol versions, and nothing newer. */
    @ParameterizedTest(name = "{0}")
    @CsvSource({"linux-x86_64, 2.16", "linux-aarch64, 2.17"})
    void glibcNeededIsReadFromTheJarsLibraries(String platform, String expected) throws Exception {
        String entry = "com/velmora/toolbox/parnex/nativedkorrin/natives/" + platform + "/libpnxprocess.so";
        Path copy = tmp.resolve("libpnxprocess.so");
        try (JarFile jar = new JarFile(System.getProperty("pnx.test.libraryJar"))) {
            assumeTrue(jar.getEntry(entry) != null, platform + " is not bundled");
            try (InputStream in = jar.getInputStream(jar.getEntry(entry))) {
                Files.copy(in, copy);
            }
        }
        assertEquals(expected, LoadDiagnosis.glibcNeeded(copy));
    }

    @Test
    void notAnElfFileNeedsNothingThatCanBeNamed() throws Exception {
        assertNull(LoadDiagnosis.glibcNeeded(Files.writeString(tmp.resolve("text.so"), "not a shared object")));
        assertNull(LoadDiagnosis.glibcNeeded(Files.write(tmp.resolve("short.so"), new byte[] {0x7f, 'E', 'L', 'F'})));
        assertNull(LoadDiagnosis.glibcNeeded(tmp.resolve("missing.so")));
    }

    @Test
    @EnabledOnOs(OS.LINUX)
    void glibcOfThisProcessIsTheOneGetconfNames() throws Exception {
        Process getconf = new ProcessBuilder("getconf", "GNU_LIBC_VERSION").start();
        String named = new String(ChildJvm.drain(getconf.getInputStream()), StandardCharsets.US_ASCII).strip();
        assertEquals(0, getconf.waitFor());
        assertEquals(named, "glibc " + LoadDiagnosis.glibcOfThisProcess());
    }
}
