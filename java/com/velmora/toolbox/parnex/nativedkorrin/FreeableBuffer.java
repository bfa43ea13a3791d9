package com.velmora.toolbox.parnex.nativedkorrin;

import java.nio.ByteBuffer;
import java.util.concurrent.atomic.AtomicBoolean;

/**
 * A direct buffer from {@link FreeableDirectByteBuffer#allocate(int)}
 * together with the id its block was recorded under, so that closing frees
 * that block and no other.
 *
 * <p>The id is taken when the buffer is made. A caller may then overwrite
 * the buffer's first eight bytes, for example after {@code clear()}, without
 * changing which block {@link #close()} frees. {@code close()} frees the block
 * once; later calls, from any thread, do nothing.
 *
 * <pre>{@code
 * try (FreeableBuffer block = FreeableDirectByteBuffer.allocate(4096)) {
 *     ByteBuffer buffer = block.buffer();
 *     buffer.clear();
 *     buffer.putLong(42);
 * }
 * }</pre>
 *
 * <p>After {@code close()} the memory is gone: {@link #buffer()} throws, and
 * a buffer taken from it before must not be touched.
 */
public final class FreeableBuffer implements AutoCloseable {
    private final ByteBuffer buffer;
    private final long id;
    private final AtomicBoolean closed = new AtomicBoolean();

    FreeableBuffer(ByteBuffer buffer, long id) {
        this.buffer = buffer;
        this.id = id;
    }

    /**
     * The buffer over the block, with the id in bytes 0 to 7 and the position
     * at 8 as it was made.
     *
     * @return the buffer, the same one on every call
     * @throws IllegalStateException once this has been closed
     */
    public ByteBuffer buffer() {
        if (closed.get()) {
            throw new IllegalStateException("block " + id + " has been freed");
        }
        return buffer;
    }

    /**
     * The id the block was recorded under when it was made.
     *
     * @return the id, whatever the buffer's first eight bytes hold now
     */
    public long id() {
        return id;
    }

    /**
     * Whether {@link #close()} has been called.
     *
     * @return true once closed
     */
    public boolean isClosed() {
        return closed.get();
    }

    /** Frees the block on the first call; does nothing on any later one. */
    @Override
    public void close() {
        if (closed.compareAndSet(false, true)) {
            FreeableDirectByteBuffer.free(id);
        }
    }
}
