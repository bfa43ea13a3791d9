// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/** The health check, which never throws, in a JVM where the library loads and in one where it cannot. */
class AvailabilityTest {
    @Test
    void availableWhereTheLibraryLoads() {
        assertTrue(Availability.isAvailable());
        assertNull(Availability.unavailabilityCause());
    }

    /**
     * The first use throws the loader's error whether or not the health
     * check came first; later uses, of that class or the other, throw
     * NoClassDefFoundError, naming only the class used. The other class's
     * carries the error as its cause, as the JVM's own for the class used
     * again does from JDK 17 on.
     */
    @ParameterizedTest
    @ValueSource(strings = {"checkFirst", "useFirst"})
    void failedLoadIsToldWithTheLoadersOwnErrorWhicheverComesFirst(String order) throws Exception {
        String missing = "/nonexistent/" + System.mapLibraryName("pnxprocess");
        ChildJvm.Result child = ChildJvm.run(List.of("-D" + NativeLibrary.LIBRARY_PROPERTY + "=" + missing),
                AvailabilityScenario.class, order);
        assertEquals(0, child.exitCode(), child.stderr());
        String check = "available=false cause=java.lang.UnsatisfiedLinkError: pnxprocess could not load the native"
                + " library that -Dpnxprocess.library names, " + java.nio.file.Path.of(missing).toAbsolutePath()
                + ": there is no such file. Point pnxprocess.library at a ";
        List<String> lines = List.of(child.stdoutText().split("\\R"));
        int first = order.equals("checkFirst") ? 1 : 0;
        assertEquals(List.of("use processes: java.lang.UnsatisfiedLinkError internal=false carried=false",
                "use processes: java.lang.NoClassDefFoundError internal=false carried="
                        + (Runtime.version().feature() >= 17),
                "use buffers: java.lang.NoClassDefFoundError internal=false carried=true"),
                lines.subList(first, first + 3), child.stdoutText());
        for (String line : order.equals("checkFirst") ? List.of(lines.get(0), lines.get(4)) : List.of(lines.get(3))) {
            assertTrue(line.startsWith(check), line);
        }
    }
}
