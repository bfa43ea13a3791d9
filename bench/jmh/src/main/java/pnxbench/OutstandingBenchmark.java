// SPDX-License-Identifier: Apache-2.0
package pnxbench;

import com.velmora.toolbox.parnex.nativedkorrin.FreeableDirectByteBuffer;
import java.util.concurrent.TimeUnit;
import org.openjdk.jmh.annotations.Benchmark;
import org.openjdk.jmh.annotations.BenchmarkMode;
import org.openjdk.jmh.annotations.Level;
import org.openjdk.jmh.annotations.Mode;
import org.openjdk.jmh.annotations.OutputTimeUnit;
import org.openjdk.jmh.annotations.Param;
import org.openjdk.jmh.annotations.Scope;
import org.openjdk.jmh.annotations.Setup;
import org.openjdk.jmh.annotations.State;
import org.openjdk.jmh.annotations.TearDown;

/**
 * The library's calls with N blocks outstanding: a cycle whose free scans
 * past all N older records, bytesAllocated, which walks them, and memstats,
 * which reports them to native standard output, pointed at /dev/null here.
 */
@State(Scope.Benchmark)
@BenchmarkMode(Mode.AverageTime)
@OutputTimeUnit(TimeUnit.NANOSECONDS)
public class OutstandingBenchmark {
    @Param({"10", "1000", "100000"})
    public int outstanding;

    private long[] ids;

    @Setup(Level.Trial)
    public void allocate() {
        FloorAllocator.discardNativeStdout();
        ids = new long[outstanding];
        for (int i = 0; i < outstanding; i++) {
            ids[i] = FreeableDirectByteBuffer.idOf(FreeableDirectByteBuffer.nativeAllocateDirect(64));
        }
    }

    @TearDown(Level.Trial)
    public void free() {
        for (long id : ids) {
            FreeableDirectByteBuffer.free(id);
        }
    }

    @Benchmark
    public long cycle() {
        return Candidates.pnxprocessCycle(64);
    }

    @Benchmark
    public long bytesAllocated() {
        return FreeableDirectByteBuffer.bytesAllocated();
    }

    @Benchmark
    public long memstats() {
        return FreeableDirectByteBuffer.memstats();
    }
}
