// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import com.velmora.toolbox.parnex.moduleuser.ModulePathScenario;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * JDK 24 and later warn once when code without native access loads a native
 * library, as the loader does: on the class path unless ALL-UNNAMED is
 * granted it, on the module path unless the module is.
 */
class NativeAccessTest {
    private static final String WARNING = "WARNING: A restricted method in java.lang.System has been called";

    @ParameterizedTest(name = "{0}, granted={1}")
    @CsvSource({"class path, false", "class path, true", "module path, false", "module path, true"})
    void warnsExactlyWhenNativeAccessIsNotGranted(String where, boolean granted) throws Exception {
        assumeTrue(Runtime.version().feature() >= 24, "JDK 24 and later warn about native access");
        List<String> command = new ArrayList<>(where.equals("module path")
                ? ChildJvm.onModulePath(ModulePathScenario.class)
                : ChildJvm.command(List.of("-Djava.library.path="), BundledLibraryScenario.class));
        if (!granted) {
            command.removeIf(argument -> argument.startsWith("--enable-native-access="));
        }
        ChildJvm.Result child = ChildJvm.runWithNativeAccessWarnings(command);
        assertEquals(0, child.exitCode(), child.stderr());
        assertEquals(granted ? "" : WARNING, child.stderr().lines().findFirst().orElse(""), child.stderr());
        assertEquals(granted ? 0 : 1, child.stderr().lines().filter(line -> line.startsWith("WARNING: A restricted"))
                .count(), "one warning for the one load:\n" + child.stderr());
    }

    /**
     * Where the JVM denies native access (JDK 24 on, the JDK's stated future
     * default), the error names the three ways to grant it, and tries
     * nothing after.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "the jar's copy | '' | pnxprocess could not load its native library for PLATFORM: this JVM denies it native access (java.lang.IllegalCallerException: ",
        "a named file   | named | pnxprocess could not load the native library that -Dpnxprocess.library names, FILE: this JVM denies it native access (java.lang.IllegalCallerException: ",
    })
    void deniedNativeAccessNamesEachWayToGrantIt(String description, String named, String expected,
            @TempDir Path tmp) throws Exception {
        assumeTrue(Runtime.version().feature() >= 24, "JDK 24 and later can deny native access");
        Path file = tmp.resolve(System.mapLibraryName("pnxprocess"));
        Files.write(file, LoaderTest.jarNative());
        List<String> command = new ArrayList<>(ChildJvm.command(List.of("-Djava.library.path=",
                "--illegal-native-access=deny", "-Dpnxprocess.tmpdir=" + tmp, named.isEmpty() ? "-Dpnxprocess.debug=false"
                : "-Dpnxprocess.library=" + file), BundledLibraryScenario.class));
        command.removeIf(argument -> argument.startsWith("--enable-native-access="));
        String out = ChildJvm.runWithNativeAccessWarnings(command).stdoutText();
        assertTrue(out.startsWith("error=" + expected.replace("PLATFORM", LoaderTest.platform())
                .replace("FILE", file.toString())), out);
        assertTrue(out.strip().endsWith(". Grant it with --enable-native-access=ALL-UNNAMED where the jar is on the"
                + " class path, --enable-native-access=com.velmora.toolbox.parnex.nativedkorrin where it is on the"
                + " module path, or the manifest attribute Enable-Native-Access: ALL-UNNAMED of an executable jar"
                + " that java -jar starts"), out);
        assertEquals(List.of(file.getFileName().toString()), List.of(tmp.toFile().list()), "nothing left behind");
    }
}
