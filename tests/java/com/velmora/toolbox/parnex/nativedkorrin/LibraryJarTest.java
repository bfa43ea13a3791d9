// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import com.velmora.toolbox.parnex.moduleuser.ModulePathScenario;
import java.io.DataInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.lang.module.ModuleDescriptor;
import java.lang.module.ModuleFinder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.stream.Collectors;
import java.util.jar.Attributes;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import org.junit.jupiter.api.Test;

class LibraryJarTest {
    private static final String PACKAGE = "com/velmora/toolbox/parnex/nativedkorrin/";
    private static final String NATIVES = PACKAGE + "natives/";

    /** What every release jar holds, whatever the build that made it could build: every row of the table. */
    private static final String RELEASE_PLATFORMS = PlatformTable.rows().stream().map(row -> row.get("folder"))
            .collect(Collectors.joining(","));

    /**
     * What an ELF file's header says for each platform: e_machine, then its class (1 for 32-bit, 2 for 64-bit)
     * and its byte order (1 little-endian, 2 big-endian), from the table's elf_machine, elf_class and elf_data.
     */
    private static final Map<String, List<Integer>> ELF_HEADERS = PlatformTable.rows().stream()
            .filter(row -> !row.get("elf_machine").isEmpty())
            .collect(Collectors.toMap(row -> row.get("folder"), row -> List.of(Integer.parseInt(row.get("elf_machine")),
                    row.get("elf_class").equals("32") ? 1 : 2, row.get("elf_data").equals("msb") ? 2 : 1)));

    @Test
    void jarHoldsEveryPlatformsLibrary() throws Exception {
        // A developer's build may leave platforms out; a release may not.
        String platforms = Boolean.getBoolean("pnx.test.release") ? RELEASE_PLATFORMS
                : System.getProperty("pnx.test.bundledPlatforms", RELEASE_PLATFORMS);
        try (JarFile jar = new JarFile(System.getProperty("pnx.test.libraryJar"))) {
            for (String platform : platforms.split(",")) {
                boolean windows = platform.startsWith("windows");
                String name = NATIVES + platform + "/" + (windows ? "pnxprocess.dll" : "libpnxprocess.so");
                JarEntry entry = jar.getJarEntry(name);
                assertNotNull(entry, "missing " + name);
                byte[] head;
                try (InputStream in = jar.getInputStream(entry)) {
                    head = in.readNBytes(4096);
                }
                ByteBuffer fields = ByteBuffer.wrap(head).order(ByteOrder.LITTLE_ENDIAN);
                if (windows) {
                    assertArrayEquals(new byte[] {'M', 'Z'}, Arrays.copyOf(head, 2), name);
                    // The PE header's offset is at 0x3c; after "PE\0\0" comes Machine, 0x8664 for x64.
                    int pe = fields.getInt(0x3c);
                    assertEquals(0x00004550, fields.getInt(pe), name + ": no PE header at " + pe);
                    assertEquals(0x8664, Short.toUnsignedInt(fields.getShort(pe + 4)), name + ": Machine");
                } else {
                    assertArrayEquals(new byte[] {0x7f, 'E', 'L', 'F'}, Arrays.copyOf(head, 4), name);
                    List<Integer> expected = ELF_HEADERS.get(platform);
                    assertNotNull(expected, "no ELF header known for " + platform);
                    // e_machine, in the file's own byte order.
                    fields.order(head[5] == 2 ? ByteOrder.BIG_ENDIAN : ByteOrder.LITTLE_ENDIAN);
                    int machine = Short.toUnsignedInt(fields.getShort(18));
                    assertEquals(expected, List.of(machine, (int) head[4], (int) head[5]), name
                            + ": e_machine, class and byte order");
                }
            }
            for (String cls : List.of("FreeableDirectByteBuffer", "ProcessManipulation", "NativeLibrary")) {
                assertNotNull(jar.getJarEntry("com/velmora/toolbox/parnex/nativedkorrin/" + cls + ".class"), cls);
            }
        }
    }

    /**
     * The classes that the first use and the first allocation load hold no
     * invokedynamic and no method handle: a JVM's first string concatenation
     * or lambda through them spins classes of its own, which the load would
     * pay for.
     */
    @Test
    void loadPathHoldsNoInvokedynamic() throws Exception {
        try (JarFile jar = new JarFile(System.getProperty("pnx.test.libraryJar"))) {
            for (String cls : List.of("NativeLibrary", "Attempt", "Attempt$Kind", "Trace", "Platform",
                    "LoadFailures", "PrivateDirectory", "PosixTrust", "NativeVersion$Source", "Availability",
                    "Availability$Answer", "FreeableDirectByteBuffer", "ProcessManipulation", "FreeableBuffer",
                    "LeakDetector", "LeakDetector$Tracker", "Monitoring", "FlightRecorderEvents")) {
                try (InputStream in = jar.getInputStream(jar.getJarEntry(PACKAGE + cls + ".class"))) {
                    assertEquals(List.of(), constantTags(new DataInputStream(in)).stream()
                            .filter(tag -> tag == 15 || tag == 18).collect(Collectors.toList()), cls);
                }
            }
        }
    }

    /** The tag of each constant in a class file's pool: 15 a method handle, 18 an invokedynamic. */
    private static List<Integer> constantTags(DataInputStream in) throws IOException {
        in.readInt();
        in.readInt();
        List<Integer> tags = new ArrayList<>();
        for (int i = 1, count = in.readUnsignedShort(); i < count; i++) {
            int tag = in.readUnsignedByte();
            tags.add(tag);
            int skip = tag == 1 ? in.readUnsignedShort() : tag == 15 ? 3 : tag == 5 || tag == 6 ? 8
                    : tag == 7 || tag == 8 || tag == 16 || tag == 19 || tag == 20 ? 2 : 4;
            in.skipBytes(skip);
            i += tag == 5 || tag == 6 ? 1 : 0;
        }
        return tags;
    }

    @Test
    void jarIsANamedModuleThatExportsOnlyItsPackage() {
        ModuleDescriptor module = ModuleFinder.of(Path.of(System.getProperty("pnx.test.libraryJar")))
                .find(ChildJvm.MODULE).orElseThrow().descriptor();
        assertEquals(Set.of(ChildJvm.MODULE), module.exports().stream().map(ModuleDescriptor.Exports::source)
                .collect(Collectors.toSet()));
        assertTrue(module.exports().stream().noneMatch(ModuleDescriptor.Exports::isQualified));
        // java.base alone at run time; the monitoring's modules where the application has them.
        Map<String, Set<ModuleDescriptor.Requires.Modifier>> requires = module.requires().stream()
                .collect(Collectors.toMap(ModuleDescriptor.Requires::name, ModuleDescriptor.Requires::modifiers));
        Set<ModuleDescriptor.Requires.Modifier> optional = Set.of(ModuleDescriptor.Requires.Modifier.STATIC);
        assertEquals(Map.of("java.base", Set.of(ModuleDescriptor.Requires.Modifier.MANDATED), "jdk.jfr", optional,
                "java.management", optional, "micrometer.core", optional), requires);
    }

    /**
     * One version, from the build, in the jar's name, the manifest and the module: the release's,
     * which the changelog's newest entry names, or in a developer's build that with -SNAPSHOT, so
     * that its jar never passes for the release.
     */
    @Test
    void nameManifestModuleAndChangelogCarryTheBuildsVersion() throws Exception {
        String version = System.getProperty("pnx.test.version");
        String release = System.getProperty("pnx.test.releaseVersion");
        assertEquals(Boolean.getBoolean("pnx.test.release") ? release : release + "-SNAPSHOT", version);
        Path library = Path.of(System.getProperty("pnx.test.libraryJar"));
        assertEquals("pnxprocess-" + version + ".jar", library.getFileName().toString());
        try (JarFile jar = new JarFile(library.toFile())) {
            Attributes main = jar.getManifest().getMainAttributes();
            assertEquals(List.of("pnxprocess", version, "com.velmora.toolbox.parnex"),
                    List.of(main.getValue("Implementation-Title"), main.getValue("Implementation-Version"),
                            main.getValue("Implementation-Vendor")));
        }
        assertEquals(version, ModuleFinder.of(library).find(ChildJvm.MODULE).orElseThrow().descriptor()
                .rawVersion().orElse("none"));
        String changelog = System.getProperty("pnx.test.changelog");
        assumeTrue(changelog != null, "the source tree is not to be seen from this JVM");
        String newest = Files.readAllLines(Path.of(changelog)).stream().filter(line -> line.startsWith("## "))
                .findFirst().orElse("none");
        assertTrue(newest.startsWith("## " + release + " "), newest);
    }

    @Test
    void onTheModulePathTheModuleLoadsItsOwnCopyFromTheJar() throws Exception {
        // Where Package.getImplementationVersion() is null, Availability tells both versions.
        String version = System.getProperty("pnx.test.version");
        ChildJvm.Result child = ChildJvm.run(ChildJvm.onModulePath(ModulePathScenario.class));
        assertEquals(0, child.exitCode(), child.stderr());
        assertEquals(List.of("module=" + ChildJvm.MODULE + " named=true", "id=1 bytesAllocated=64",
                "bytesAllocated=0", "alive=true", "version=" + version + " native=" + version),
                List.of(child.stdoutText().split("\\R")));
        assertEquals("", child.stderr(), "no warning, native access granted by module name");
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
