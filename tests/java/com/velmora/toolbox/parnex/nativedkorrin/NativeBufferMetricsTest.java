// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import com.velmora.toolbox.parnex.moduleuser.MicrometerScenario;
import java.io.File;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * The Micrometer binder in a SimpleMeterRegistry of a child JVM that has
 * Micrometer, the suite's own JVM having none: on the class path, and with
 * the library and Micrometer on the module path.
 */
class NativeBufferMetricsTest {
    private static final Pattern METERS = Pattern.compile(
            "(before|allocated|after) used=(\\d+) count=(\\d+) leaks=(\\d+) direct=(\\d+)");

    @ParameterizedTest
    @ValueSource(strings = {"class path", "module path"})
    void metersFollowTheBlocksWhereTheJdksOwnPoolsDoNot(String path) throws Exception {
        String jars = System.getProperty("pnx.test.micrometerJars");
        assumeTrue(jars != null, "the suite has no Micrometer jars");
        List<String> micrometer = Arrays.asList(jars.split(","));
        List<String> flags = List.of("-Dpnxprocess.leakDetection=on");
        List<String> command;
        if (path.equals("class path")) {
            command = ChildJvm.command(flags, MicrometerScenario.class);
            append(command, "-cp", micrometer);
        } else {
            command = ChildJvm.onModulePath(MicrometerScenario.class);
            command.addAll(1, flags);
            append(command, "--module-path", micrometer);
            int modules = command.indexOf("--add-modules") + 1;
            command.set(modules, command.get(modules) + ",micrometer.core");
        }
        ChildJvm.Result result = ChildJvm.run(command);
        assertEquals(0, result.exitCode(), result::stderr);
        String out = result.stdoutText();
        List<long[]> meters = new ArrayList<>();
        for (Matcher matcher = METERS.matcher(out); matcher.find(); ) {
            meters.add(new long[] {Long.parseLong(matcher.group(2)), Long.parseLong(matcher.group(3)),
                Long.parseLong(matcher.group(4)), Long.parseLong(matcher.group(5))});
        }
        assertEquals(3, meters.size(), out);
        long[] before = meters.get(0);
        long[] allocated = meters.get(1);
        long[] after = meters.get(2);
        // Before: nothing. Allocated: 1000 + 2000 + 4000 (raw, no handle). After: and 777, leaked, counted once.
        assertEquals(List.of(0L, 0L, 0L), List.of(before[0], before[1], before[2]), out);
        assertEquals(List.of(7000L, 2L, 0L), List.of(allocated[0], allocated[1], allocated[2]), out);
        assertEquals(List.of(7777L, 3L, 1L), List.of(after[0], after[1], after[2]), out);
        // The control: Micrometer's own binder reads the JDK's direct pool, which the allocations did not move.
        // (Across the leak's collections the JDK's pool may move on its own account: i386's did.)
        assertEquals(before[3], allocated[3], out);
        assertTrue(out.contains("unit=bytes tag=scenario"), out);
    }

    /** Adds jars to the path that follows option in the command. */
    private static void append(List<String> command, String option, List<String> jars) {
        int index = command.indexOf(option) + 1;
        command.set(index, command.get(index) + File.pathSeparator + String.join(File.pathSeparator, jars));
    }
}
