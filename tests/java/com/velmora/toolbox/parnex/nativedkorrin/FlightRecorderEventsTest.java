// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import java.util.TreeSet;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Collectors;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The flight recorder's events, in a recording of a child JVM read back as
 * an operator reads it: with jdk.jfr.consumer.RecordingFile, and with the
 * JDK's jfr tool where the JDK has one. The child leaves 7777 bytes out in
 * three handles and one raw block (see {@link MonitoringScenario}).
 */
class FlightRecorderEventsTest {
    private static final String ALL = "pnxprocess.Allocation pnxprocess.Free pnxprocess.Leak pnxprocess.Outstanding";
    private static final Pattern PRINTED = Pattern.compile("keep=(\\d+) raw=(\\d+) bytes=(\\d+)");

    /**
     * Each way an operator turns the events on, and what each gives. The rows
     * that leave events out are the controls: a reader that found events no
     * setting asked for would fail them.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "the default settings give the leaks alone       | default | false | pnxprocess.Leak",
        "a .jfc that turns every event on                | jfc     | true  | " + ALL,
        "the options of -XX:StartFlightRecording (17+)   | options | true  | " + ALL,
        "no leak event where leak detection is off       | jfc-off | false | pnxprocess.Allocation pnxprocess.Free"
                + " pnxprocess.Outstanding",
    })
    void recordingHoldsTheEventsThatItsSettingsAsk(String row, String settings, boolean site, String expected,
            @TempDir Path dir) throws Exception {
        assumeTrue(ModuleLayer.boot().findModule("jdk.jfr").isPresent(), "this runtime has no jdk.jfr to read with");
        assumeTrue(!settings.equals("options") || Runtime.version().feature() >= 17,
                "event settings in the recording's options came with JDK 17");
        Path recording = dir.resolve("recording.jfr");
        List<String> flags = new ArrayList<>();
        String start = "-XX:StartFlightRecording=filename=" + recording;
        if (settings.equals("default")) {
            flags.add(start);
        } else if (settings.equals("options")) {
            flags.add(start + ",+pnxprocess.Allocation#enabled=true,+pnxprocess.Free#enabled=true"
                    + ",+pnxprocess.Outstanding#enabled=true,+pnxprocess.Outstanding#period=100ms");
        } else {
            flags.add(start + ",settings=" + writeSettings(dir));
        }
        flags.add("-Dpnxprocess.leakDetection=" + (settings.equals("jfc-off") ? "off" : "on"));
        flags.add("-Dpnxprocess.leakDetection.site=" + site);
        ChildJvm.Result result = ChildJvm.run(flags, MonitoringScenario.class,
                settings.equals("jfc-off") ? "still" : "leak");
        assertEquals(0, result.exitCode(), result::stderr);
        Matcher printed = PRINTED.matcher(result.stdoutText());
        assertTrue(printed.find(), result.stdoutText());
        long kept = Long.parseLong(printed.group(1));
        long raw = Long.parseLong(printed.group(2));
        assertEquals(settings.equals("jfc-off") ? 7000 : 7777, Long.parseLong(printed.group(3)));

        Map<String, List<jdk.jfr.consumer.RecordedEvent>> events = new TreeMap<>();
        for (jdk.jfr.consumer.RecordedEvent event : jdk.jfr.consumer.RecordingFile.readAllEvents(recording)) {
            String name = event.getEventType().getName();
            if (name.startsWith("pnxprocess.")) {
                assertEquals(List.of("pnxprocess"), event.getEventType().getCategoryNames(), name);
                events.computeIfAbsent(name, key -> new ArrayList<>()).add(event);
            }
        }
        assertEquals(new TreeSet<>(List.of(expected.split(" "))), events.keySet());

        if (events.containsKey("pnxprocess.Allocation")) {
            Map<Long, Long> sizes = new TreeMap<>();
            for (jdk.jfr.consumer.RecordedEvent event : events.get("pnxprocess.Allocation")) {
                sizes.put(event.getLong("id"), event.getLong("size"));
                List<String> frames = event.getStackTrace().getFrames().stream()
                        .map(frame -> frame.getMethod().getType().getName() + "." + frame.getMethod().getName())
                        .collect(Collectors.toList());
                assertTrue(frames.contains(MonitoringScenario.class.getName() + ".main"), frames::toString);
            }
            assertEquals(1000L, sizes.get(kept));
            assertTrue(!sizes.containsKey(raw), "a block from nativeAllocateDirect has no handle, and no event");
            assertTrue(sizes.values().containsAll(List.of(2000L, 100L, 101L, 102L)), sizes::toString);
            Set<Long> freed = events.get("pnxprocess.Free").stream().map(event -> event.getLong("size"))
                    .collect(Collectors.toSet());
            assertTrue(freed.containsAll(List.of(100L, 101L, 102L)) && !freed.contains(1000L)
                    && !freed.contains(2000L), freed::toString);
            jdk.jfr.consumer.RecordedEvent last = events.get("pnxprocess.Outstanding")
                    .get(events.get("pnxprocess.Outstanding").size() - 1);
            assertEquals(List.of(settings.equals("jfc-off") ? 7000L : 7777L, settings.equals("jfc-off") ? 2L : 3L),
                    List.of(last.getLong("bytes"), last.getLong("openHandles")));
        }
        if (events.containsKey("pnxprocess.Leak")) {
            List<jdk.jfr.consumer.RecordedEvent> leaks = events.get("pnxprocess.Leak");
            assertEquals(1, leaks.size());
            assertEquals(777L, leaks.get(0).getLong("size"));
            String allocationSite = leaks.get(0).getString("allocationSite");
            if (site) {
                assertTrue(allocationSite.startsWith("at " + MonitoringScenario.class.getName() + ".leakOne("),
                        allocationSite);
                jfrToolPrintsTheLeak(recording);
            } else {
                assertEquals(null, allocationSite);
            }
        }
    }

    /**
     * A recording that jcmd starts in a running JVM, after its first
     * allocations: the events of what follows, and the periodic event, whose
     * hook the first allocation after the start adds.
     */
    @Test
    void recordingThatJcmdStartsLaterSeesWhatFollows(@TempDir Path dir) throws Exception {
        assumeTrue(ModuleLayer.boot().findModule("jdk.jfr").isPresent(), "this runtime has no jdk.jfr to read with");
        Path jcmd = ChildJvm.tool("jcmd");
        assumeTrue(jcmd != null, "this runtime has no jcmd that runs here");
        Path jfc = writeSettings(dir);
        Path recording = dir.resolve("late.jfr");
        Path go = dir.resolve("go");
        Path done = dir.resolve("done");
        try (WaitingChild child = new WaitingChild(ChildJvm.command(List.of("-Dpnxprocess.leakDetection=on"),
                MonitoringScenario.class, "late", go.toString(), done.toString()), done, dir.resolve("stderr"))) {
            child.lineAfter("ready");
            jcmd(jcmd, child.pid(), "JFR.start", "name=native", "settings=" + jfc);
            Files.write(go, new byte[0]);
            child.lineAfter("recorded");
            jcmd(jcmd, child.pid(), "JFR.stop", "name=native", "filename=" + recording);
        }
        Map<String, List<Long>> sizes = new TreeMap<>();
        long outstanding = -1;
        for (jdk.jfr.consumer.RecordedEvent event : jdk.jfr.consumer.RecordingFile.readAllEvents(recording)) {
            String name = event.getEventType().getName();
            if (name.equals("pnxprocess.Outstanding")) {
                outstanding = event.getLong("bytes");
            } else if (name.startsWith("pnxprocess.")) {
                sizes.computeIfAbsent(name, key -> new ArrayList<>()).add(event.getLong("size"));
            }
        }
        // The kept blocks came before the start: no event of theirs.
        assertEquals(List.of(100L, 101L, 102L, 777L), sizes.get("pnxprocess.Allocation").subList(0, 4));
        assertTrue(!sizes.get("pnxprocess.Allocation").contains(1000L), sizes::toString);
        assertEquals(List.of(100L, 101L, 102L), sizes.get("pnxprocess.Free").subList(0, 3));
        assertEquals(List.of(777L), sizes.get("pnxprocess.Leak"));
        assertEquals(7777L, outstanding);
    }

    /**
     * The recorder holds the periodic hook, and with it the class loader of
     * the copy that added it, until NativeBufferPool.unregister() removes it,
     * as an application that is undeployed calls it; the row without it is
     * the control that shows the hold.
     */
    @ParameterizedTest(name = "unregister: {0}")
    @CsvSource({"true, true", "false, false"})
    void undeployedCopyIsCollectedOnceItUnregisters(boolean unregister, boolean collected, @TempDir Path dir)
            throws Exception {
        assumeTrue(ModuleLayer.boot().findModule("jdk.jfr").isPresent()
                && ModuleLayer.boot().findModule("java.management").isPresent(), "no jdk.jfr or java.management here");
        List<String> args = new ArrayList<>(List.of("pin", System.getProperty("pnx.test.libraryJar")));
        if (unregister) {
            args.add("unregister");
        }
        ChildJvm.Result result = ChildJvm.run(List.of("-XX:StartFlightRecording=filename=" + dir.resolve("pin.jfr")),
                MonitoringScenario.class, args.toArray(new String[0]));
        assertEquals(0, result.exitCode(), result::stderr);
        // The recorder's start line comes first on stdout.
        assertTrue(result.stdoutText().lines().anyMatch(("collected=" + collected)::equals), result::stdoutText);
    }

    /**
     * A security manager that denies registering events, where the JDK still
     * has one (before 24): every allocation, close and leak report works and
     * keeps its block, and the events are off with a warning where the
     * recorder denied them. Each allocation threw, and lost its block,
     * before the calls into the recorder were caught.
     */
    @Test
    void securityManagerThatDeniesEventsCostsNoAllocation(@TempDir Path dir) throws Exception {
        assumeTrue(Runtime.version().feature() < 24, "JDK 24 has no security manager");
        Path policy = dir.resolve("no-events.policy");
        Files.writeString(policy, "grant {\n"
                + "  permission java.util.PropertyPermission \"*\", \"read\";\n"
                + "  permission java.lang.RuntimePermission \"*\";\n"
                + "  permission java.lang.reflect.ReflectPermission \"*\";\n"
                + "  permission java.io.FilePermission \"<<ALL FILES>>\", \"read,write,delete,execute\";\n"
                + "  permission java.nio.file.LinkPermission \"symbolic\";\n"
                + "};\n");
        List<String> flags = new ArrayList<>();
        flags.add(Runtime.version().feature() >= 18 ? "-Djava.security.manager=allow" : "-Djava.security.manager");
        flags.addAll(List.of("-Djava.security.policy==" + policy, "-Dpnxprocess.leakDetection=on",
                "-XX:StartFlightRecording=filename=" + dir.resolve("denied.jfr")));
        ChildJvm.Result result = ChildJvm.run(flags, MonitoringScenario.class, "leak");
        // Every allocation returned its handle (one that threw would end the
        // scenario), and no block was lost.
        assertEquals(0, result.exitCode(), result::stderr);
        assertTrue(result.stdoutText().contains("bytes=7777"), result::stdoutText);
        // Where the recorder denied the events (not every JDK's does so), they are off with a warning.
        assertTrue(!result.stderr().contains("AccessControlException")
                || result.stderr().contains("the flight recorder's pnxprocess events are off for this run"),
                result::stderr);
    }

    private static void jcmd(Path jcmd, long pid, String... command) throws Exception {
        List<String> line = new ArrayList<>(List.of(jcmd.toString(), Long.toString(pid)));
        line.addAll(List.of(command));
        ChildJvm.Result result = ChildJvm.run(line);
        assertEquals(0, result.exitCode(), () -> result.stdoutText() + result.stderr());
    }

    /** A .jfc that turns every event of the library on, with the periodic one every 100 ms. */
    private static Path writeSettings(Path dir) throws Exception {
        Path jfc = dir.resolve("pnxprocess.jfc");
        Files.writeString(jfc, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration version=\"2.0\">\n"
                + event("pnxprocess.Allocation", "") + event("pnxprocess.Free", "")
                + event("pnxprocess.Leak", "") + event("pnxprocess.Outstanding",
                        "<setting name=\"period\">100 ms</setting>")
                + "</configuration>\n");
        return jfc;
    }

    private static String event(String name, String more) {
        return "  <event name=\"" + name + "\"><setting name=\"enabled\">true</setting>" + more + "</event>\n";
    }

    /** The jfr tool's print of the leak, as the docs show it, where this JDK has a tool that runs here. */
    private static void jfrToolPrintsTheLeak(Path recording) throws Exception {
        Path tool = ChildJvm.tool("jfr");
        if (tool == null) {
            return;
        }
        ChildJvm.Result result = ChildJvm.run(List.of(tool.toString(), "print", "--events", "pnxprocess.Leak",
                recording.toString()));
        String printed = result.stdoutText() + result.stderr();
        assertEquals(0, result.exitCode(), printed);
        assertTrue(printed.contains("pnxprocess.Leak {") && printed.contains("size = 777 bytes")
                && printed.contains("allocationSite = \"at " + MonitoringScenario.class.getName() + ".leakOne("),
                printed);
    }
}
