// SPDX-License-Identifier: Apache-2.0
package pnxbench;

import com.velmora.toolbox.parnex.nativedkorrin.FreeableBuffer;
import com.velmora.toolbox.parnex.nativedkorrin.FreeableDirectByteBuffer;
import java.util.concurrent.TimeUnit;
import org.openjdk.jmh.annotations.Benchmark;
import org.openjdk.jmh.annotations.BenchmarkMode;
import org.openjdk.jmh.annotations.Fork;
import org.openjdk.jmh.annotations.Mode;
import org.openjdk.jmh.annotations.OutputTimeUnit;
import org.openjdk.jmh.annotations.Scope;
import org.openjdk.jmh.annotations.State;

/**
 * One allocate + close cycle of a 64-byte FreeableBuffer, in each mode of the
 * leak detector, which a JVM reads once: each mode forks JVMs of its own.
 * The property comes first (jvmArgsPrepend), so that run-bench.sh's
 * -jvmArgsAppend keeps it. Run against a jar without the detector, any of
 * them measures the handle as it was before.
 */
@State(Scope.Thread)
@BenchmarkMode(Mode.AverageTime)
@OutputTimeUnit(TimeUnit.NANOSECONDS)
public class LeakBenchmark {
    private static long cycle() {
        try (FreeableBuffer block = FreeableDirectByteBuffer.allocate(64)) {
            return block.id();
        }
    }

    @Benchmark
    @Fork(jvmArgsPrepend = "-Dpnxprocess.leakDetection=off")
    public long off() {
        return cycle();
    }

    @Benchmark
    @Fork(jvmArgsPrepend = "-Dpnxprocess.leakDetection=sampled")
    public long sampled() {
        return cycle();
    }

    @Benchmark
    @Fork(jvmArgsPrepend = "-Dpnxprocess.leakDetection=on")
    public long on() {
        return cycle();
    }

    @Benchmark
    @Fork(jvmArgsPrepend = {"-Dpnxprocess.leakDetection=on", "-Dpnxprocess.leakDetection.site=true"})
    public long onWithSite() {
        return cycle();
    }

    @Benchmark
    @Fork(jvmArgsPrepend = {"-Dpnxprocess.leakDetection=sampled", "-Dpnxprocess.leakDetection.site=true"})
    public long sampledWithSite() {
        return cycle();
    }
}
