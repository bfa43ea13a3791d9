// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import jdk.jfr.Category;
import jdk.jfr.DataAmount;
import jdk.jfr.Description;
import jdk.jfr.Enabled;
import jdk.jfr.Event;
import jdk.jfr.FlightRecorder;
import jdk.jfr.Label;
import jdk.jfr.Name;
import jdk.jfr.Period;
import jdk.jfr.StackTrace;

/**
 * The flight recorder's events of the handle API, named under
 * {@code pnxprocess.} in the category "pnxprocess". Only {@link Monitoring}
 * calls here, and only where the runtime has {@code jdk.jfr}.
 *
 * <p>Until a recorder runs, nothing here but {@code FlightRecorder} is
 * loaded. The periodic event's hook is added at the first allocation, close
 * or leak report after the recorder has started: adding it sooner would start
 * the recorder's machinery in every run. The recorder holds the hook, and so
 * this class loader, until {@link #removePeriodic()}.
 */
final class FlightRecorderEvents {
    static final String CATEGORY = "pnxprocess";
    /** The periodic event's hook while the recorder holds it, or null; set under the class's lock. */
    private static volatile Runnable hook;

    private FlightRecorderEvents() {}

    static void allocated(long id, int size) {
        if (recording()) {
            Commit.allocation(id, size);
        }
    }

    static void freed(long id, int size) {
        if (recording()) {
            Commit.free(id, size);
        }
    }

    static void leaked(long id, int size, Throwable site) {
        if (recording()) {
            Commit.leak(id, size, site);
        }
    }

    /** Whether a recorder runs; the first time one does, the periodic event's hook is added. */
    private static boolean recording() {
        if (!FlightRecorder.isInitialized()) {
            return false;
        }
        if (hook == null) {
            addPeriodicOnce();
        }
        return true;
    }

    /**
     * The events' commits, apart: linking a class that passes an event as its
     * base type loads the event classes and jdk.jfr.Event, which a run with no
     * recorder must not pay for. Each commits in its own frame, so that an
     * allocation's stack trace shows the caller of allocate among its top five.
     */
    private static final class Commit {
        static void allocation(long id, int size) {
            Allocation event = new Allocation();
            if (fill(event, id, size)) {
                event.commit();
            }
        }

        static void free(long id, int size) {
            Free event = new Free();
            if (fill(event, id, size)) {
                event.commit();
            }
        }

        static void leak(long id, int size, Throwable site) {
            Leak event = new Leak();
            if (fill(event, id, size)) {
                event.allocationSite = site == null ? null : frames(site);
                event.commit();
            }
        }

        /** Sets the block's fields where the event is to be committed, and says whether it is. */
        private static boolean fill(BlockEvent event, long id, int size) {
            if (!event.shouldCommit()) {
                return false;
            }
            event.id = id;
            event.size = size;
            return true;
        }
    }

    /**
     * The stack of an allocation site from the caller of {@code allocate} on,
     * one "at" line a frame, as a stack trace prints it.
     */
    private static String frames(Throwable site) {
        StackTraceElement[] stack = site.getStackTrace();
        int first = 0;
        for (int i = 0; i < stack.length - 1; i++) {
            if (stack[i].getClassName().equals(FreeableDirectByteBuffer.class.getName())
                    && stack[i].getMethodName().equals("allocate")) {
                first = i + 1;
                break;
            }
        }
        StringBuilder text = new StringBuilder();
        for (int i = first; i < stack.length; i++) {
            text.append(i == first ? "at " : "\nat ").append(stack[i]);
        }
        return text.toString();
    }

    private static synchronized void addPeriodicOnce() {
        if (hook == null) {
            Runnable outstanding = new Runnable() {
                @Override
                public void run() {
                    Outstanding event = new Outstanding();
                    event.bytes = FreeableDirectByteBuffer.bytesAllocated();
                    event.openHandles = Monitoring.openHandles();
                    event.commit();
                }
            };
            // Under a security manager that denies it, this throws, and
            // Monitoring turns the events off: no one asks again.
            FlightRecorder.addPeriodicEvent(Outstanding.class, outstanding);
            hook = outstanding;
        }
    }

    /**
     * Removes the periodic hook: the recorder holds it, and with it this
     * class loader, until then. A later allocation under a recorder adds it
     * again.
     */
    static synchronized void removePeriodic() {
        if (hook != null) {
            FlightRecorder.removePeriodicEvent(hook);
            hook = null;
        }
    }

    /** The fields of an event about one block. */
    abstract static class BlockEvent extends Event {
        @Label("Id")
        @Description("The id that the block is recorded under")
        long id;

        @Label("Size")
        @DataAmount
        long size;
    }

    @Name("pnxprocess.Allocation")
    @Label("Native Buffer Allocation")
    @Category(CATEGORY)
    @Description("A FreeableBuffer that FreeableDirectByteBuffer.allocate made")
    @Enabled(false)
    @StackTrace(true)
    static final class Allocation extends BlockEvent {
    }

    @Name("pnxprocess.Free")
    @Label("Native Buffer Free")
    @Category(CATEGORY)
    @Description("A FreeableBuffer closed, which returned its block to the native heap")
    @Enabled(false)
    @StackTrace(false)
    static final class Free extends BlockEvent {
    }

    @Name("pnxprocess.Leak")
    @Label("Native Buffer Leak")
    @Category(CATEGORY)
    @Description("A FreeableBuffer that became unreachable without close(), as the leak detector reports it;"
            + " its block stays allocated until the process ends")
    @Enabled(true)
    @StackTrace(false)
    static final class Leak extends BlockEvent {
        @Label("Allocation Site")
        @Description("Where the handle was allocated, from the caller of allocate on, one line a frame;"
                + " recorded with -Dpnxprocess.leakDetection.site=true, else null")
        String allocationSite;
    }

    @Name("pnxprocess.Outstanding")
    @Label("Native Buffers Outstanding")
    @Category(CATEGORY)
    @Description("The bytes of every outstanding block, and the FreeableBuffer handles not yet closed")
    @Enabled(false)
    @StackTrace(false)
    @Period("1 s")
    static final class Outstanding extends Event {
        @Label("Bytes Outstanding")
        @Description("FreeableDirectByteBuffer.bytesAllocated(): every block, however it was allocated")
        @DataAmount
        long bytes;

        @Label("Open Handles")
        @Description("FreeableBuffer handles that allocate made and close() has not closed, leaked ones included")
        long openHandles;
    }
}
