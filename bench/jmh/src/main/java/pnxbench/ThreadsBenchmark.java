package pnxbench;

import com.velmora.toolbox.parnex.nativedkorrin.FreeableDirectByteBuffer;
import java.nio.ByteBuffer;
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
    static long pnxprocessCycle() {
        ByteBuffer buffer = FreeableDirectByteBuffer.nativeAllocateDirect(64);
        long id = buffer.getLong(0);
        FreeableDirectByteBuffer.free(id);
        return id;
    }

    static long floorCycle() {
        ByteBuffer buffer = FloorAllocator.allocate(64);
        long address = buffer.getLong(0);
        FloorAllocator.free(address);
        return address;
    }

    @Benchmark
    @Threads(1)
    public long pnxprocess1() {
        return pnxprocessCycle();
    }

    @Benchmark
    @Threads(4)
    public long pnxprocess4() {
        return pnxprocessCycle();
    }

    @Benchmark
    @Threads(8)
    public long pnxprocess8() {
        return pnxprocessCycle();
    }

    @Benchmark
    @Threads(1)
    public long floor1() {
        return floorCycle();
    }

    @Benchmark
    @Threads(4)
    public long floor4() {
        return floorCycle();
    }

    @Benchmark
    @Threads(8)
    public long floor8() {
        return floorCycle();
    }
}
