// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.nio.file.Path;
import java.util.List;
import java.util.TreeSet;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * Monitoring costs a run that does not ask for it nothing: no class of
 * java.management or Micrometer, of jdk.jfr only FlightRecorder; and the
 * library serves a runtime of java.base alone.
 */
class MonitoringOffUntilAskedTest {
    private static final Pattern LOADED = Pattern.compile("\\] ((?:javax\\.management|java\\.lang\\.management"
            + "|jdk\\.jfr|io\\.micrometer)\\.[\\w.$]+) source:");

    /** The classes of those modules that a run loads; the row that asks for the bean is the control. */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "a plain run                 | -Dpnxprocess.jmx=false | jdk.jfr.FlightRecorder",
        "the control, which asks     | -Dpnxprocess.jmx=true  | java.lang.management.BufferPoolMXBean",
    })
    void plainRunLoadsNoClassOfTheMonitoringModules(String row, String property, String expected) throws Exception {
        // The log goes to stdout: a file's path would need quoting for a Windows JVM's -Xlog.
        ChildJvm.Result result = ChildJvm.run(List.of(property, "-Dpnxprocess.leakDetection=on",
                "-Xlog:class+load=info:stdout"), MonitoringScenario.class, "plain");
        assertEquals(0, result.exitCode(), result::stderr);
        TreeSet<String> loaded = new TreeSet<>();
        for (Matcher matcher = LOADED.matcher(result.stdoutText()); matcher.find(); ) {
            loaded.add(matcher.group(1));
        }
        if (property.endsWith("false")) {
            boolean jfr = ModuleLayer.boot().findModule("jdk.jfr").isPresent();
            assertEquals(jfr ? new TreeSet<>(List.of(expected)) : new TreeSet<>(), loaded);
        } else {
            assumeTrue(ModuleLayer.boot().findModule("java.management").isPresent(), "no java.management here");
            assertTrue(loaded.contains(expected) && loaded.contains("javax.management.MBeanServer"), loaded::toString);
        }
    }

    /**
     * A runtime that jlink makes of java.base alone: the handle API, the leak
     * detector and the natives work, and -Dpnxprocess.jmx=true is a warning.
     */
    @Test
    void runtimeOfJavaBaseAloneServesTheLibrary(@TempDir Path dir) throws Exception {
        Path jlink = ChildJvm.tool("jlink");
        assumeTrue(jlink != null, "this runtime has no jlink that runs here");
        Path image = dir.resolve("java-base");
        ChildJvm.Result linked = ChildJvm.run(List.of(jlink.toString(), "--add-modules", "java.base", "--output",
                image.toString()));
        assertEquals(0, linked.exitCode(), () -> linked.stdoutText() + linked.stderr());

        // The suite's child command, with the image's java in place of this JDK's.
        List<String> command = ChildJvm.command(List.of("-Dpnxprocess.leakDetection=on", "-Dpnxprocess.jmx=true"),
                MonitoringScenario.class, "plain");
        boolean windows = System.getProperty("os.name").startsWith("Windows");
        command.set(0, image.resolve("bin").resolve(windows ? "java.exe" : "java").toString());
        ChildJvm.Result result = ChildJvm.run(command);
        assertEquals(0, result.exitCode(), result::stderr);
        assertTrue(result.stdoutText().contains("bytes=7777") && result.stdoutText().contains("leaked="),
                result::stdoutText);
        assertTrue(result.stderr().contains("-Dpnxprocess.jmx=true: the BufferPool bean could not be registered"),
                result::stderr);
        ChildJvm.Result modules = ChildJvm.run(List.of(command.get(0), "--list-modules"));
        String listed = modules.stdoutText().trim();
        assertEquals(0, modules.exitCode(), modules::stderr);
        assertTrue(listed.startsWith("java.base") && listed.lines().count() == 1, listed);
    }
}
