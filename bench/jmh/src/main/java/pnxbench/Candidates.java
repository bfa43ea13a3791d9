// SPDX-License-Identifier: Apache-2.0
package pnxbench;

import com.velmora.toolbox.parnex.nativedkorrin.FreeableDirectByteBuffer;
import java.lang.invoke.MethodHandle;
import java.lang.invoke.MethodHandles;
import java.lang.invoke.MethodType;
import java.lang.reflect.Field;
import java.nio.ByteBuffer;

/**
 * The library's and the floor's cycle, which several benchmarks share, and
 * the calls that the other candidates need and that this code, compiled for
 * Java 17, cannot name directly: Unsafe.invokeCleaner, and the FFM arena of
 * JDK 22 and later. Each of those is a constant method handle, which the JIT
 * inlines.
 */
final class Candidates {
    private Candidates() {}

    /** Allocates, reads the id back and frees it; returns the id. */
    static long pnxprocessCycle(int size) {
        ByteBuffer buffer = FreeableDirectByteBuffer.nativeAllocateDirect(size);
        long id = buffer.getLong(0);
        FreeableDirectByteBuffer.free(id);
        return id;
    }

    /** The same VM calls as the library's allocation, and free, without a registry. */
    static long floorCycle(int size) {
        ByteBuffer buffer = FloorAllocator.allocate(size);
        long address = buffer.getLong(0);
        FloorAllocator.free(address);
        return address;
    }

    static final MethodHandle INVOKE_CLEANER = invokeCleaner();

    private static MethodHandle invokeCleaner() {
        try {
            Class<?> unsafeClass = Class.forName("sun.misc.Unsafe");
            Field field = unsafeClass.getDeclaredField("theUnsafe");
            field.setAccessible(true);
            return MethodHandles.lookup()
                    .findVirtual(unsafeClass, "invokeCleaner", MethodType.methodType(void.class, ByteBuffer.class))
                    .bindTo(field.get(null));
        } catch (ReflectiveOperationException e) {
            throw new IllegalStateException(e);
        }
    }

    /** Arena.ofConfined(), arena.allocate(long), segment.byteSize(), arena.close(); null before JDK 22. */
    static final MethodHandle ARENA_OF_CONFINED;
    static final MethodHandle ARENA_ALLOCATE;
    static final MethodHandle SEGMENT_BYTE_SIZE;
    static final MethodHandle ARENA_CLOSE;

    static {
        MethodHandle ofConfined = null;
        MethodHandle allocate = null;
        MethodHandle byteSize = null;
        MethodHandle close = null;
        if (Runtime.version().feature() >= 22) {
            try {
                Class<?> arena = Class.forName("java.lang.foreign.Arena");
                Class<?> segment = Class.forName("java.lang.foreign.MemorySegment");
                MethodHandles.Lookup lookup = MethodHandles.publicLookup();
                ofConfined = lookup.findStatic(arena, "ofConfined", MethodType.methodType(arena))
                        .asType(MethodType.methodType(Object.class));
                allocate = lookup.findVirtual(arena, "allocate", MethodType.methodType(segment, long.class))
                        .asType(MethodType.methodType(Object.class, Object.class, long.class));
                byteSize = lookup.findVirtual(segment, "byteSize", MethodType.methodType(long.class))
                        .asType(MethodType.methodType(long.class, Object.class));
                close = lookup.findVirtual(arena, "close", MethodType.methodType(void.class))
                        .asType(MethodType.methodType(void.class, Object.class));
            } catch (ReflectiveOperationException e) {
                throw new IllegalStateException(e);
            }
        }
        ARENA_OF_CONFINED = ofConfined;
        ARENA_ALLOCATE = allocate;
        SEGMENT_BYTE_SIZE = byteSize;
        ARENA_CLOSE = close;
    }
}
