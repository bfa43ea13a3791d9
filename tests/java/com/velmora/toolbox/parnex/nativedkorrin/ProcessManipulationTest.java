// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.stream.Collectors;
import java.util.stream.IntStream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.condition.EnabledOnOs;
import org.junit.jupiter.api.condition.OS;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

class ProcessManipulationTest {

    @Test
    void idsAgreeWithTheJdksProcessHandle() {
        ProcessHandle self = ProcessHandle.current();
        assertEquals(self.pid(), ProcessManipulation.getPID());
        long parent = ProcessManipulation.getParentPID();
        if (self.parent().isPresent()) {
            assertEquals(self.parent().get().pid(), parent);
        } else {
            // Among others, a JVM that Wine starts from a Unix process, whose
            // recorded parent is 0, the idle process.
            assertEquals(-1, parent);
        }
        assertTrue(ProcessManipulation.isPIDAlive(ProcessManipulation.getPID()));
    }

    @Test
    @EnabledOnOs(value = OS.WINDOWS, disabledReason = "Windows opens a process by its id without the low two bits")
    void idsBesideThisProcessInTheLowTwoBitsAreNotAlive() {
        int self = ProcessManipulation.getPID();
        assertEquals(0, self % 4, "Windows process ids are multiples of 4");
        for (int pid : new int[] {self + 1, self + 2, self + 3}) {
            assertFalse(ProcessManipulation.isPIDAlive(pid), String.valueOf(pid));
        }
    }

    @ParameterizedTest
    @ValueSource(ints = {0, -1, Integer.MIN_VALUE, Integer.MAX_VALUE})
    void idsThatNameNoProcessAreNotAlive(int pid) {
        assertFalse(ProcessManipulation.isPIDAlive(pid));
    }

    @Test
    void childJvmNamesThisJvmAsItsLiveParent() throws Exception {
        ChildJvm.Result child = ChildJvm.run(ProcessScenario.class);
        assertEquals(0, child.exitCode(), child.stderr());
        String[] lines = child.stdoutText().split("\\R");
        String[] self = lines[0].split(" ");
        assertEquals("selfAlive=true", self[1]);
        assertEquals(self[0].substring("self=".length()), self[2].substring("handle=".length()));
        assertEquals("parent=" + ProcessManipulation.getPID() + " parentAlive=true", lines[1]);
    }

    /** 259 is the code Windows also uses for "still running"; elsewhere it ends up as 259 & 0xff. */
    @ParameterizedTest
    @ValueSource(ints = {0, 259})
    void childIsAliveWhileItRunsAndNotOnceItHasExited(int code) throws Exception {
        Process child = new ProcessBuilder(ChildJvm.command(List.of(), WaitForInputScenario.class, "" + code))
                .redirectErrorStream(true).start();
        try {
            assertTrue(ProcessManipulation.isPIDAlive((int) child.pid()), "a running child");
        } finally {
            child.getOutputStream().close();
        }
        int pid = (int) child.pid();
        boolean windows = OS.WINDOWS.isCurrentOs();
        if (windows && code == 259) {
            // The JDK itself reads 259 as "still running" there, and its waits
            // never end. The child's output closes as it exits; the process
            // then has a moment left to finish ending, but no more.
            ChildJvm.drain(child.getInputStream());
            long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(60);
            while (ProcessManipulation.isPIDAlive(pid) && System.nanoTime() < deadline) {
                Thread.sleep(10);
            }
        } else {
            assertEquals(windows ? code : code & 0xff, child.waitFor());
        }
        assertFalse(ProcessManipulation.isPIDAlive(pid), "its Process is still held");
    }

    /**
     * Groups comes before Threads in /proc/PID/status and grows with the
     * supplementary groups: with a thousand of them, Threads lies far past the
     * first 4 KiB.
     */
    @Test
    @EnabledOnOs(value = OS.LINUX, disabledReason = "the status file of /proc is Linux's")
    void childWithHundredsOfSupplementaryGroupsIsAlive() throws Exception {
        String groups = IntStream.range(100_000, 101_000).mapToObj(String::valueOf)
                .collect(Collectors.joining(","));
        Process child;
        try {
            child = new ProcessBuilder("setpriv", "--groups=" + groups, "--", "sh", "-c", "echo ready; exec cat")
                    .redirectErrorStream(true).start();
        } catch (IOException e) {
            assumeTrue(false, "no setpriv to start the child with: " + e.getMessage());
            return;
        }
        int pid = (int) child.pid();
        try {
            BufferedReader output = new BufferedReader(
                    new InputStreamReader(child.getInputStream(), StandardCharsets.UTF_8));
            String first = output.readLine();
            assumeTrue("ready".equals(first), "setpriv gave the child no groups (it needs root): " + first);
            String status = Files.readString(Path.of("/proc/" + pid + "/status"));
            assertTrue(status.indexOf("\nThreads:\t") > 4096, "the child's Threads line is not past 4 KiB");
            assertTrue(ProcessManipulation.isPIDAlive(pid), "a running child with a thousand groups");
        } finally {
            child.getOutputStream().close();
            child.waitFor();
        }
        assertFalse(ProcessManipulation.isPIDAlive(pid), "its Process is still held");
    }
}
