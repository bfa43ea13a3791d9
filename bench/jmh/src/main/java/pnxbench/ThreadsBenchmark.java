// SPDX-License-Identifier: Apache-2.0
package pnxbench;

import java.util.concurrent.TimeUnit;
import org.openjdk.jmh.annotations.Benchmark;
import org.openjdk.jmh.annotations.BenchmarkMode;
import org.openjdk.jmh.annotations.Mode;
import org.openjdk.jmh.annotations.OutputTimeUnit;
import org.openjdk.jmh.annotations.Threads;

/**
 * The 64-byte cycle from 1, 4 and 8 threads at once: throughput of all
 * threads together, for the library, whose registry has one lock, and for
 * the floor, which has none.
 */
@BenchmarkMode(Mode.Throughput)
@OutputTimeUnit(TimeUnit.MICROSECONDS)
public class ThreadsBenchmark {
    @Benchmark
    @Threads(1)
    public long pnxprocess1() {
        return Candidates.pnxprocessCycle(64);
    }

    @Benchmark
    @Threads(4)
    public long pnxprocess4() {
        return Candidates.pnxprocessCycle(64);
    }

    @Benchmark
    @Threads(8)
    public long pnxprocess8() {
        return Candidates.pnxprocessCycle(64);
    }

    @Benchmark
    @Threads(1)
    public long floor1() {
        return Candidates.floorCycle(64);
    }

    @Benchmark
    @Threads(4)
    public long floor4() {
        return Candidates.floorCycle(64);
    }

    @Benchmark
    @Threads(8)
    public long floor8() {
        return Candidates.floorCycle(64);
    }
}
