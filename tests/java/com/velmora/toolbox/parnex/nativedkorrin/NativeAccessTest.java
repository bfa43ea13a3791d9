// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import com.velmora.toolbox.parnex.moduleuser.ModulePathScenario;
import java.util.ArrayList;
import java.util.List;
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
}
