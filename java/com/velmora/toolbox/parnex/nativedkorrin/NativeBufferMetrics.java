// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import io.micrometer.core.instrument.FunctionCounter;
import io.micrometer.core.instrument.Gauge;
import io.micrometer.core.instrument.MeterRegistry;
import io.micrometer.core.instrument.Tag;
import io.micrometer.core.instrument.Tags;
import io.micrometer.core.instrument.binder.BaseUnits;
import io.micrometer.core.instrument.binder.MeterBinder;

/**
 * The blocks of {@link FreeableDirectByteBuffer} as Micrometer meters, bound
 * as Micrometer's own JVM binders are:
 * {@code new NativeBufferMetrics().bindTo(registry)}.
 * <ul>
 * <li>{@code pnxprocess.buffer.memory.used}, a gauge in bytes:
 * {@link FreeableDirectByteBuffer#bytesAllocated()}, every outstanding block.
 * <li>{@code pnxprocess.buffer.count}, a gauge in buffers: the
 * {@link FreeableBuffer} handles not yet closed, as {@link NativeBufferPool}'s
 * {@code Count} counts them.
 * <li>{@code pnxprocess.buffer.leaks}, a counter in buffers: the handles that
 * the leak detector has reported, which samples one handle in 128 unless
 * {@code -Dpnxprocess.leakDetection=on}.
 * </ul>
 *
 * <p>Micrometer ({@code io.micrometer:micrometer-core}) is an optional
 * dependency: the application that binds this brings it; no other class of
 * the library needs it. Where the native library cannot load, this binds no
 * meter ({@link Availability} says why).
 *
 * @since 1.0.0.0
 */
// An application that uses this class reads the module of its types itself.
@SuppressWarnings("exports")
public final class NativeBufferMetrics implements MeterBinder {
    private final Iterable<Tag> tags;

    /** Meters with no tags of their own. */
    public NativeBufferMetrics() {
        this(Tags.empty());
    }

    /**
     * Meters with these tags, as for Micrometer's JVM binders.
     *
     * @param tags tags for every meter
     */
    public NativeBufferMetrics(Iterable<Tag> tags) {
        this.tags = tags;
    }

    @Override
    public void bindTo(MeterRegistry registry) {
        if (!Availability.isAvailable()) {
            return;
        }
        Gauge.builder("pnxprocess.buffer.memory.used", FreeableDirectByteBuffer::bytesAllocated)
                .tags(tags)
                .description("Bytes of native memory in outstanding FreeableDirectByteBuffer blocks")
                .baseUnit(BaseUnits.BYTES)
                .register(registry);
        Gauge.builder("pnxprocess.buffer.count", Monitoring::openHandles)
                .tags(tags)
                .description("FreeableBuffer handles allocated and not yet closed")
                .baseUnit(BaseUnits.BUFFERS)
                .register(registry);
        FunctionCounter.builder("pnxprocess.buffer.leaks", Monitoring.class, unused -> Monitoring.leaksReported())
                .tags(tags)
                .description("FreeableBuffer handles that the leak detector reported unreachable without close()")
                .baseUnit(BaseUnits.BUFFERS)
                .register(registry);
    }
}
