// SPDX-License-Identifier: Apache-2.0
package pnxbench;

import io.netty.util.internal.CleanableDirectBuffer;
import io.netty.util.internal.PlatformDependent;
import java.nio.ByteBuffer;
import java.util.concurrent.TimeUnit;
import org.openjdk.jmh.annotations.Benchmark;
import org.openjdk.jmh.annotations.BenchmarkMode;
import org.openjdk.jmh.annotations.Mode;
import org.openjdk.jmh.annotations.OutputTimeUnit;
import org.openjdk.jmh.annotations.Param;
import org.openjdk.jmh.annotations.Scope;
import org.openjdk.jmh.annotations.State;

/**
 * One allocate + free cycle of a block of the given size, for each way a
 * Java program can get native memory that it frees itself, or leaves to the
 * GC. Each returns what it read back, so that nothing is dead code.
 */
@State(Scope.Thread)
@BenchmarkMode(Mode.AverageTime)
@OutputTimeUnit(TimeUnit.NANOSECONDS)
public class CycleBenchmark {
    @Param({"64", "4096", "65536", "1048576"})
    public int size;

    @Benchmark
    public long pnxprocess() {
        return Candidates.pnxprocessCycle(size);
    }

    @Benchmark
    public long floor() {
        return Candidates.floorCycle(size);
    }

    @Benchmark
    public long allocateDirectInvokeCleaner() throws Throwable {
        ByteBuffer buffer = ByteBuffer.allocateDirect(size);
        Candidates.INVOKE_CLEANER.invokeExact(buffer);
        return buffer.capacity();
    }

    @Benchmark
    public ByteBuffer allocateDirectGc() {
        return ByteBuffer.allocateDirect(size);
    }

    /**
     * Netty's own direct buffers, freed at once. Without a cleaner where
     * Netty may use one (NettyProbe tells), as run-bench.sh arranges.
     */
    @Benchmark
    public long nettyNoCleaner() {
        CleanableDirectBuffer buffer = PlatformDependent.allocateDirect(size);
        long capacity = buffer.buffer().capacity();
        buffer.clean();
        return capacity;
    }

    /** JDK 22 and later only: a confined arena per cycle. */
    @Benchmark
    public long ffmArena() throws Throwable {
        Object arena = (Object) Candidates.ARENA_OF_CONFINED.invokeExact();
        Object segment = (Object) Candidates.ARENA_ALLOCATE.invokeExact(arena, (long) size);
        long bytes = (long) Candidates.SEGMENT_BYTE_SIZE.invokeExact(segment);
        Candidates.ARENA_CLOSE.invokeExact(arena);
        return bytes;
    }
}
