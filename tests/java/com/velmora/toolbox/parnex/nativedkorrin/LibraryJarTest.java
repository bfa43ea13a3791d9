package com.velmora.toolbox.parnex.nativedkorrin;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.InputStream;
import java.util.Arrays;
import java.util.List;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import org.junit.jupiter.api.Test;

class LibraryJarTest {
    private static final String NATIVES = "com/velmora/toolbox/parnex/nativedkorrin/natives/";

    @Test
    void jarHoldsEveryPlatformsLibraryAndEnablesNativeAccess() throws Exception {
        String platforms = System.getProperty("pnx.test.bundledPlatforms", "linux-x86_64,windows-x86_64");
        try (JarFile jar = new JarFile(System.getProperty("pnx.test.libraryJar"))) {
            assertEquals("ALL-UNNAMED", jar.getManifest().getMainAttributes().getValue("Enable-Native-Access"));
            for (String platform : platforms.split(",")) {
                boolean windows = platform.startsWith("windows");
                String name = NATIVES + platform + "/" + (windows ? "pnxprocess.dll" : "libpnxprocess.so");
                JarEntry entry = jar.getJarEntry(name);
                assertNotNull(entry, "missing " + name);
                byte[] magic;
                try (InputStream in = jar.getInputStream(entry)) {
                    magic = in.readNBytes(windows ? 2 : 4);
                }
                assertArrayEquals(windows ? new byte[] {'M', 'Z'} : new byte[] {0x7f, 'E', 'L', 'F'}, magic, name);
            }
            for (String cls : List.of("FreeableDirectByteBuffer", "ProcessManipulation", "NativeLibrary")) {
                assertNotNull(jar.getJarEntry("com/velmora/toolbox/parnex/nativedkorrin/" + cls + ".class"), cls);
            }
        }
    }

    @Test
    void emptyLibraryPathLoadsThePrivateCopyFromTheJar() throws Exception {
        ChildJvm.Result child = ChildJvm.run(List.of("-Djava.library.path="), BundledLibraryScenario.class);
        assertEquals(0, child.exitCode(), child.stderr());
        List<String> lines = Arrays.asList(child.stdoutText().split("\\R"));
        assertTrue(lines.get(0).startsWith("loadedFrom="), child.stdoutText());
        assertNotEquals("loadedFrom=java.library.path", lines.get(0));
        assertEquals(List.of("underTmp=true", "copyLeftBehind=false/false", "id=1 freed=true", "alive=true"),
                lines.subList(1, lines.size()));
        assertEquals("", child.stderr());
    }

    @Test
    void libraryPathWinsOverTheCopyInTheJar() throws Exception {
        ChildJvm.Result child = ChildJvm.run(BundledLibraryScenario.class);
        assertTrue(child.stdoutText().startsWith("loadedFrom=java.library.path" + System.lineSeparator()),
                child.stdoutText());
    }

    @Test
    void unsupportedPlatformFailsWithOneClearError() throws Exception {
        ChildJvm.Result child = ChildJvm.run(List.of("-Djava.library.path=", "-Dos.arch=sparcv9"),
                BundledLibraryScenario.class);
        assertEquals(0, child.exitCode(), child.stderr());
        String out = child.stdoutText();
        assertTrue(out.startsWith("error=pnxprocess has no native library for "), out);
        assertTrue(out.contains(System.getProperty("os.name") + " on sparcv9"), out);
        assertTrue(out.contains("java.library.path"), out);
    }
}
