package com.velmora.toolbox.parnex.nativedkorrin;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

class ProcessManipulationTest {

    @Test
    void idsAgreeWithTheJdksProcessHandle() {
        ProcessHandle self = ProcessHandle.current();
        assertEquals(self.pid(), ProcessManipulation.getPID());
        assertEquals(self.parent().map(ProcessHandle::pid).orElse(-1L), (long) ProcessManipulation.getParentPID());
        assertTrue(ProcessManipulation.isPIDAlive(ProcessManipulation.getPID()));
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

    @Test
    void childIsAliveWhileItRunsAndNotOnceItHasExitedWithZero() throws Exception {
        Process child = new ProcessBuilder(ChildJvm.command(List.of(), WaitForInputScenario.class, "0"))
                .redirectErrorStream(true).start();
        try {
            assertTrue(ProcessManipulation.isPIDAlive((int) child.pid()), "a running child");
        } finally {
            child.getOutputStream().close();
        }
        assertEquals(0, child.waitFor());
        assertFalse(ProcessManipulation.isPIDAlive((int) child.pid()), "its Process is still held");
    }
}
