// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

@Tag("stress")
class StressTest {

    @Test
    void sixteenThreadsMixingEveryCallKeepTheRegistrySound() throws Exception {
        String seconds = System.getProperty("pnx.test.stressSeconds", "20");
        ChildJvm.Result child = ChildJvm.run(StressScenario.class, "16", seconds);
        System.out.print(child.stderr());
        System.out.println("child wrote " + child.stdout().length + " bytes of reports");
        assertTrue(child.stderr().contains("DONE"), "the child JVM did not finish:\n" + child.stderr());
        assertEquals(0, child.exitCode(), child.stderr());
        assertTrue(child.stdoutText().startsWith("Total allocation: "), "the reports reached stdout");
    }
}
