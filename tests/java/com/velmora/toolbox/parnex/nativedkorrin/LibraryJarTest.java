package com.velmora.toolbox.parnex.nativedkorrin;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;

import java.io.InputStream;
import java.util.List;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import org.junit.jupiter.api.Test;

class LibraryJarTest {
    private static final String NATIVES = "com/velmora/toolbox/parnex/nativedkorrin/natives/";

    @Test
    void jarHoldsEveryPlatformsLibrary() throws Exception {
        String platforms = System.getProperty("pnx.test.bundledPlatforms", "linux-x86_64,windows-x86_64");
        try (JarFile jar = new JarFile(System.getProperty("pnx.test.libraryJar"))) {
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
    void demoJarEnablesNativeAccessForTheClassPathItRunsFrom() throws Exception {
        // The attribute works only in the jar that java -jar starts.
        try (JarFile demo = new JarFile(System.getProperty("pnx.test.demoJar"))) {
            assertEquals("ALL-UNNAMED", demo.getManifest().getMainAttributes().getValue("Enable-Native-Access"));
            assertEquals("PnxDemo", demo.getManifest().getMainAttributes().getValue("Main-Class"));
        }
    }
}
