// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;

/**
 * Direct byte buffers over native heap blocks that are returned to the heap
 * when the caller says so, not when the garbage collector gets to them.
 *
 * <p>Each buffer's first eight bytes hold its id, big-endian, and its position
 * starts at 8. Pass that id to {@link #free(long)} to release the block; after
 * a successful free the buffer must not be touched again. {@link #allocate(int)}
 * wraps the buffer and its id in a {@link FreeableBuffer} that frees the block
 * on {@code close()}, which suits try-with-resources and a buffer whose first
 * bytes get overwritten.
 *
 * <pre>{@code
 * try (FreeableBuffer block = FreeableDirectByteBuffer.allocate(4096)) {
 *     block.buffer().putInt(42);
 * }
 * ByteBuffer raw = FreeableDirectByteBuffer.nativeAllocateDirect(4096);   // null if refused
 * long id = FreeableDirectByteBuffer.idOf(raw);          // read it before the buffer is reused
 * FreeableDirectByteBuffer.free(id);                     // the block is gone; drop the buffer
 * }</pre>
 *
 * <p>Every method may be called from any thread at once: one lock guards the
 * registry of blocks. The first use of this class loads the native library;
 * when that fails it throws {@link UnsatisfiedLinkError}, and every later use
 * {@link NoClassDefFoundError} (see {@link Availability}).
 *
 * <p>Costs and limits:
 * <ul>
 * <li>The memory of a new buffer is not cleared: past the id it holds whatever
 * the heap left there.
 * <li>A block that is never freed stays until the process ends; the collection
 * of its buffer does not free it.
 * <li>{@code free} scans the outstanding blocks from the oldest, so freeing the
 * newest of N costs O(N) and freeing N blocks newest-first costs O(N&sup2;).
 * The project's {@code bench/RESULTS.md} gives what one allocation and the
 * free of the newest block take with 10, 1,000 and 100,000 blocks outstanding,
 * measured with JMH, and the machine and the settings of that run.
 * {@code bytesAllocated} walks them all too.
 * <li>{@link #memstats()} holds the registry lock while it writes to standard
 * output, so allocation and {@code free} in every thread wait for it. Do not
 * point standard output at a pipe that nobody reads.
 * <li>There is one registry, with its own ids from 1, per process for each
 * class loader that loads these classes: two web applications that each
 * bundle this jar do not see each other's blocks.
 * </ul>
 *
 * @since 1.0.0.0
 */
public final class FreeableDirectByteBuffer {
    static {
        NativeLibrary.require(FreeableDirectByteBuffer.class);
        try {
            bytesAllocated();
        } catch (UnsatisfiedLinkError e) {
            throw NativeLibrary.notThisPackagesLibrary(e);
        }
        Monitoring.registerBeanIfAsked();
    }

    private FreeableDirectByteBuffer() {}

    /**
     * Returns a direct buffer over a new native block of {@code size} bytes,
     * recorded under a new id that its first eight bytes hold, with the
     * position at 8. The rest of the block is not cleared.
     *
     * @param size the capacity in bytes; 8 or more to hold the id
     * @return the buffer, or null when the size is negative or the memory cannot be had
     * @throws java.nio.BufferOverflowException for sizes 0 to 7, which cannot
     *         hold the id; the block then stays recorded under that id
     *         ({@link #memstats()} lists it) until it is freed
     */
    public static native ByteBuffer nativeAllocateDirect(int size);

    /**
     * Returns a new block of {@code size} bytes as a {@link FreeableBuffer},
     * which frees it on {@code close()}, once. It holds the id read when the
     * buffer was made, so overwriting the buffer's first eight bytes later
     * cannot make it free another block. It fails as
     * {@link ByteBuffer#allocateDirect(int)} does, where
     * {@link #nativeAllocateDirect(int)} gives null.
     *
     * <pre>{@code
     * try (FreeableBuffer block = FreeableDirectByteBuffer.allocate(4096)) {
     *     ByteBuffer buffer = block.buffer();   // position 8, after the id
     *     buffer.putInt(42);
     * }                                         // freed here, once
     * }</pre>
     *
     * @param size the capacity in bytes, 8 or more
     * @return the block, never null
     * @throws IllegalArgumentException for a negative size, and for sizes 0 to
     *         7, which cannot hold the id; nothing is allocated then, so
     *         nothing is left recorded
     * @throws OutOfMemoryError when the native heap cannot supply the block
     * @since 1.0.0.0
     */
    public static FreeableBuffer allocate(int size) {
        if (size < 0) {
            throw new IllegalArgumentException("capacity < 0: (" + size + " < 0)");
        }
        if (size < Long.BYTES) {
            throw new IllegalArgumentException("a block needs 8 bytes for its id, not " + size);
        }
        ByteBuffer buffer = nativeAllocateDirect(size);
        if (buffer == null) {
            throw new OutOfMemoryError("Cannot allocate " + size + " bytes of native memory: the native heap"
                    + " refused the block (" + bytesAllocated()
                    + " bytes are outstanding in FreeableDirectByteBuffer)");
        }
        long id = idOf(buffer);
        FreeableBuffer block = new FreeableBuffer(buffer, id);
        Monitoring.opened(id, size);
        return block;
    }

    /**
     * Returns the block with this id to the heap. The buffer over it must not
     * be used afterwards.
     *
     * @param id the id that the buffer's first eight bytes held when it was made
     * @return true if the block was outstanding and is now freed; false, with
     *         nothing changed, otherwise
     */
    public static native boolean free(long id);

    /**
     * Sum of the sizes of all outstanding blocks.
     *
     * @return the bytes outstanding
     */
    public static native long bytesAllocated();

    /**
     * Writes a report of the outstanding blocks to the process's native
     * standard output (not {@code System.out}; flush that first if the two
     * should interleave), holding the registry lock until it is written.
     *
     * <p>The report is these lines, each ended by the platform's line
     * separator and flushed on its own:
     * <ol>
     * <li>{@code "Total allocation: "} and the bytes outstanding in decimal,
     * without grouping;
     * <li>with no block outstanding, {@code "No unclaimed buffers"}, and the
     * report ends; otherwise {@code "Unclaimed buffers: "}, with its trailing
     * space;
     * <li>then one line per block, oldest first: its id in decimal, a tab, and
     * its size. A size below 1024 is {@code printf("%6.0f B")}; below 2<sup>20</sup>
     * it is {@code "%6.4f kB"} of the size / 1024; below 2<sup>30</sup>,
     * {@code "%6.4f MB"} of the size / 2<sup>20</sup>; otherwise
     * {@code "%10.4f GB"} of the size / 2<sup>30</sup>.
     * </ol>
     * For blocks of 100 and 3,145,728 bytes with ids 1 and 2:
     * <pre>
     * Total allocation: 3145828
     * Unclaimed buffers: 
     * 1	   100 B
     * 2	3.0000 MB
     * </pre>
     *
     * @return the bytes outstanding, whether or not standard output took the report
     */
    public static native long memstats();

    /**
     * The id of a buffer that {@link #nativeAllocateDirect(int)} returned, as
     * its first eight bytes hold it now. The id is stored big-endian, so it
     * reads the same whatever order the caller has since given the buffer.
     *
     * @param buffer a buffer from {@link #nativeAllocateDirect(int)}
     * @return the id in bytes 0 to 7
     * @throws IndexOutOfBoundsException if the buffer has fewer than eight bytes
     */
    public static long idOf(ByteBuffer buffer) {
        long raw = buffer.getLong(0);
        return buffer.order() == ByteOrder.BIG_ENDIAN ? raw : Long.reverseBytes(raw);
    }
}
