package com.velmora.toolbox.parnex.nativedkorrin;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;

/**
 * Direct byte buffers over native heap blocks that are returned to the heap
 * when the caller says so, not when the garbage collector gets to them.
 *
 * <p>Each buffer's first eight bytes hold its id, big-endian, and its position
 * starts at 8. Pass that id to {@link #free(long)} to release the block; after
 * a successful free the buffer must not be touched again.
 */
public final class FreeableDirectByteBuffer {
    static {
        NativeLibrary.ensureLoaded();
    }

    private FreeableDirectByteBuffer() {}

    /**
     * Returns a direct buffer of {@code size} bytes, or null when the size is
     * negative or the memory cannot be had. Sizes below 8 cannot hold the id:
     * the call throws the {@link java.nio.BufferOverflowException} of writing
     * it, and the block stays recorded under that id ({@link #memstats()} lists
     * it) until it is freed.
     */
    public static native ByteBuffer nativeAllocateDirect(int size);

    /** Returns the block with this id to the heap; false if it was not outstanding. */
    public static native boolean free(long id);

    /** Sum of the sizes of all outstanding blocks. */
    public static native long bytesAllocated();

    /** Writes a report of the outstanding blocks to native standard output; returns their total size. */
    public static native long memstats();

    /**
     * The id of a buffer that {@link #nativeAllocateDirect(int)} returned. The id
     * is stored big-endian, so it reads the same whatever order the caller has
     * since given the buffer.
     */
    public static long idOf(ByteBuffer buffer) {
        long raw = buffer.getLong(0);
        return buffer.order() == ByteOrder.BIG_ENDIAN ? raw : Long.reverseBytes(raw);
    }
}
