// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import java.lang.ref.Reference;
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
 * a buffer taken from it before must not be touched (see {@link #buffer()}).
 *
 * <p>A handle that becomes unreachable without {@code close()} leaves its
 * block allocated until the process ends; collection never frees it. The
 * leak detector reports such a handle once, through {@link System.Logger}
 * (see the package overview for its settings).
 *
 * <p>Thread safety: {@link #close()}, {@link #id()} and {@link #isClosed()}
 * may be called from any thread; the {@link ByteBuffer} itself is not safe
 * for use by several threads at once, as no {@code ByteBuffer} is.
 *
 * @since 1.0.0.0
 */
public final class FreeableBuffer implements AutoCloseable {
    private final ByteBuffer buffer;
    private final long id;
    private final AtomicBoolean closed = new AtomicBoolean();
    private final LeakDetector.Tracker tracker;

    FreeableBuffer(ByteBuffer buffer, long id) {
        this.buffer = buffer;
        this.id = id;
        this.tracker = LeakDetector.track(this, id, buffer.capacity());
    }

    /**
     * The buffer over the block, with the id in bytes 0 to 7 and the position
     * at 8 as it was made.
     *
     * <p>A buffer taken here can still be written and read after
     * {@link #close()}: a plain {@code ByteBuffer} cannot be revoked. Its
     * memory then belongs to the native heap again: what is read there is no
     * longer the block's, and what is written there can damage another block
     * or the heap itself. Do not keep the buffer beyond the handle's
     * {@code close()}.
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
            if (tracker != null) {
                tracker.close();
            }
            FreeableDirectByteBuffer.free(id);
            Monitoring.closed(id, buffer.capacity());
        }
        // Until the tracker is closed, this must not be found unreachable.
        Reference.reachabilityFence(this);
    }
}
