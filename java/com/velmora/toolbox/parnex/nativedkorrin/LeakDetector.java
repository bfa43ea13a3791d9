// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import java.lang.ref.PhantomReference;
import java.lang.ref.Reference;
import java.lang.ref.ReferenceQueue;
import java.util.Locale;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.ThreadLocalRandom;

/**
 * Reports a {@link FreeableBuffer} that became unreachable without
 * {@code close()}, once, through {@link System.Logger} at ERROR. It never frees
 * the block: collection never returns a block, and callers rely on that.
 *
 * <p>A tracked handle has a phantom reference; {@code close()} drops it. The
 * queue is polled at each allocation, as Netty's ResourceLeakDetector does, so
 * no thread is started and a leak is reported at the next allocation after the
 * collector has found it.
 */
final class LeakDetector {
    static final String PROPERTY = "pnxprocess.leakDetection";
    static final String SITE_PROPERTY = "pnxprocess.leakDetection.site";
    /** One handle in this many is tracked when sampled. */
    static final int SAMPLING_INTERVAL = 128;

    enum Mode { OFF, SAMPLED, ON }

    static final Mode DEFAULT = Mode.SAMPLED;
    static final Mode MODE = mode(System.getProperty(PROPERTY, DEFAULT.name()));
    static final boolean SITE = Boolean.getBoolean(SITE_PROPERTY);

    private static final ReferenceQueue<FreeableBuffer> QUEUE = new ReferenceQueue<>();
    /** The trackers of handles not yet closed; a phantom reference must stay reachable to be enqueued. */
    private static final Map<Tracker, Boolean> LIVE = new ConcurrentHashMap<>();

    private LeakDetector() {}

    /** An unknown value gets the default, with a warning: a typo must not break allocation. */
    static Mode mode(String value) {
        try {
            return Mode.valueOf(value.trim().toUpperCase(Locale.ROOT));
        } catch (IllegalArgumentException e) {
            System.getLogger(LeakDetector.class.getPackageName()).log(System.Logger.Level.WARNING,
                    "-D" + PROPERTY + " is off, sampled or on, not '" + value + "': leak detection is "
                    + DEFAULT.name().toLowerCase(Locale.ROOT));
            return DEFAULT;
        }
    }

    /** The tracker for a new handle, or null where this one goes untracked. Reports any leak found meanwhile. */
    static Tracker track(FreeableBuffer handle, long id, int size) {
        if (MODE == Mode.OFF) {
            return null;
        }
        reportLeaks();
        if (MODE == Mode.SAMPLED && ThreadLocalRandom.current().nextInt(SAMPLING_INTERVAL) != 0) {
            return null;
        }
        Tracker tracker = new Tracker(handle, id, size, SITE ? new AllocationSite() : null);
        LIVE.put(tracker, Boolean.TRUE);
        return tracker;
    }

    private static void reportLeaks() {
        for (Reference<? extends FreeableBuffer> ref; (ref = QUEUE.poll()) != null; ) {
            Tracker tracker = (Tracker) ref;
            if (LIVE.remove(tracker) != null) {
                tracker.report();
            }
        }
    }

    /** Where a tracked handle was allocated: its stack trace. */
    static final class AllocationSite extends Throwable {
        private static final long serialVersionUID = 1L;

        AllocationSite() {
            super("the FreeableBuffer was allocated here");
        }
    }

    static final class Tracker extends PhantomReference<FreeableBuffer> {
        private final long id;
        private final int size;
        private final AllocationSite site;

        Tracker(FreeableBuffer handle, long id, int size, AllocationSite site) {
            super(handle, QUEUE);
            this.id = id;
            this.size = size;
            this.site = site;
        }

        /** The handle was closed: nothing to report. */
        void close() {
            LIVE.remove(this);
            clear();
        }

        private void report() {
            Monitoring.leaked(id, size, site);
            String message = "LEAK: a FreeableBuffer (block " + id + ", " + size + " bytes) became unreachable"
                    + " without close(). Its block stays allocated until the process ends; close every"
                    + " FreeableBuffer, for example with try-with-resources."
                    + (site == null ? " Set -D" + SITE_PROPERTY + "=true to see where it was allocated." : "");
            System.Logger logger = System.getLogger(LeakDetector.class.getPackageName());
            if (site == null) {
                logger.log(System.Logger.Level.ERROR, message);
            } else {
                logger.log(System.Logger.Level.ERROR, message, site);
            }
        }
    }
}
