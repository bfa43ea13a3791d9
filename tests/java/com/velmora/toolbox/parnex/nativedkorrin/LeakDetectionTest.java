// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** Handles dropped without close(), as the leak detector reports them in a fresh JVM. */
class LeakDetectionTest {
    private static final Pattern REPORT = Pattern.compile(
            "LEAK: a FreeableBuffer \\(block (\\d+), 1000 bytes\\) became unreachable without close\\(\\)");

    private static ChildJvm.Result run(List<String> flags, int dropped, int closed) throws Exception {
        ChildJvm.Result child = ChildJvm.run(flags, HandleScenario.class, "leak", "" + dropped, "" + closed, "1000");
        assertEquals(0, child.exitCode(), child.stderr());
        // Never freed: every dropped block is still outstanding.
        assertEquals("bytesAllocated=" + dropped * 1000L, child.stdoutText().strip(), child.stderr());
        return child;
    }

    /** The ids reported, each of which must be reported once. */
    private static List<Long> reported(ChildJvm.Result child) {
        List<Long> ids = new ArrayList<>();
        Matcher report = REPORT.matcher(child.stderr());
        while (report.find()) {
            ids.add(Long.parseLong(report.group(1)));
        }
        assertEquals(new HashSet<>(ids).size(), ids.size(), () -> "a handle reported twice:\n" + child.stderr());
        return ids;
    }

    @ParameterizedTest(name = "mode ''{0}''")
    @CsvSource({
        // mode, dropped, fewest and most reports
        "on, 100, 100, 100",
        "off, 100, 0, 0",
        // One in 128 of 12,800 is binomial(12800, 1/128): 100 expected,
        // standard deviation 9.96. Fewer than 45 come with odds of 2.2e-10,
        // more than 170 with 5.8e-11, so a right sampling leaves this band
        // with odds of 2.8e-10; 127 in 128 gives about 12,700.
        "sampled, 12800, 45, 170",
        // The default, and a value it does not know, which falls back to it.
        "'', 12800, 45, 170",
        "yes, 12800, 45, 170",
    })
    void droppedHandlesAreReportedOnceAndNeverFreed(String mode, int dropped, int fewest, int most) throws Exception {
        List<String> flags = mode.isEmpty() ? List.of() : List.of("-D" + LeakDetector.PROPERTY + "=" + mode);
        ChildJvm.Result child = run(flags, dropped, 50);
        List<Long> ids = reported(child);
        assertTrue(ids.size() >= fewest && ids.size() <= most, ids.size() + " reports:\n" + child.stderr());
        // The dropped handles took ids 1 to dropped; the closed ones come after.
        assertTrue(ids.stream().allMatch(id -> id >= 1 && id <= dropped), child.stderr());
        assertEquals(mode.equals("yes"), child.stderr().contains("-Dpnxprocess.leakDetection is off, sampled or on,"
                + " not 'yes': leak detection is sampled"), child.stderr());
        if (!ids.isEmpty()) {
            assertTrue(child.stderr().contains("Set -Dpnxprocess.leakDetection.site=true to see where it was"
                    + " allocated."), child.stderr());
        }
    }

    @Test
    void siteIsReportedWhenAskedFor() throws Exception {
        ChildJvm.Result child = run(List.of("-D" + LeakDetector.PROPERTY + "=on",
                "-D" + LeakDetector.SITE_PROPERTY + "=true"), 3, 3);
        assertEquals(Set.of(1L, 2L, 3L), new HashSet<>(reported(child)), child.stderr());
        assertFalse(child.stderr().contains("to see where it was allocated"), child.stderr());
        Matcher site = Pattern.compile("the FreeableBuffer was allocated here\\R(\\s+at [^\\r\\n]+\\R)+")
                .matcher(child.stderr());
        int sites = 0;
        while (site.find()) {
            sites++;
            assertTrue(site.group().contains("at " + HandleScenario.class.getName() + ".dropHandles("), site.group());
        }
        assertEquals(3, sites, child.stderr());
    }
}
