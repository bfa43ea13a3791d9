// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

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

    /**
     * Ten JVMs at once, each with 8 threads allocating and 8 freeing the ids
     * around the highest seen, for 5 seconds. A free that reached a block
     * before the library had written its id into it corrupted the heap: with
     * the block recorded before the write, 10 of 10 JVMs died, on 15 cores
     * and on 2. A JVM whose heap is corrupted may also hang instead of dying,
     * so each gets a minute, which counts as a death when it runs out.
     */
    @Test
    void freesOfGuessedIdsNeverReachABlockBeforeItsIdIsWritten(@TempDir Path crashLogs) throws Exception {
        int jvms = 10;
        // The crash logs of a JVM that dies go to the scratch directory, and no core is dumped.
        List<String> command = ChildJvm.command(List.of("-Xmx64m",
                "-XX:ErrorFile=" + crashLogs.resolve("hs_err_pid%p.log"), "-XX:-CreateCoredumpOnCrash"),
                FreeRaceScenario.class, "8", "8", "5");
        List<Process> children = new ArrayList<>();
        List<CompletableFuture<byte[]>> outputs = new ArrayList<>();
        List<CompletableFuture<byte[]>> errors = new ArrayList<>();
        // A thread for each pipe: the common pool may have a single one.
        ExecutorService readers = Executors.newCachedThreadPool();
        try {
            for (int i = 0; i < jvms; i++) {
                Process child = ChildJvm.start(command);
                children.add(child);
                outputs.add(CompletableFuture.supplyAsync(() -> ChildJvm.drain(child.getInputStream()), readers));
                errors.add(CompletableFuture.supplyAsync(() -> ChildJvm.drain(child.getErrorStream()), readers));
            }
            long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(ChildJvm.seconds(60));
            List<String> died = new ArrayList<>();
            for (int i = 0; i < jvms; i++) {
                Process child = children.get(i);
                boolean ended = child.waitFor(Math.max(0, deadline - System.nanoTime()), TimeUnit.NANOSECONDS);
                if (!ended) {
                    child.destroyForcibly().waitFor();
                }
                String stdout = new String(outputs.get(i).get(), StandardCharsets.UTF_8);
                String stderr = new String(errors.get(i).get(), StandardCharsets.UTF_8);
                System.out.print("JVM " + i + (ended ? ", exit " + child.exitValue() : ", hung") + ": " + stderr);
                if (!ended || child.exitValue() != 0 || !stderr.contains("DONE")) {
                    died.add("JVM " + i + (ended ? " exited with " + child.exitValue() : " hung"));
                } else {
                    String all = stdout + stderr;
                    assertFalse(all.contains("WARNING in native method") || all.contains("FATAL ERROR in native method"),
                            "a child JVM reported a JNI problem:\n" + all);
                }
            }
            assertEquals(List.of(), died, died.size() + " of " + jvms + " JVMs died");
        } finally {
            children.forEach(Process::destroyForcibly);
            readers.shutdown();
        }
    }
}
