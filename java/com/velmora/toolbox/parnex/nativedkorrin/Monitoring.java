// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import java.util.Optional;
import java.util.concurrent.atomic.AtomicLong;

/**
 * The counts that the flight recorder's events, {@link NativeBufferPool} and
 * {@link NativeBufferMetrics} read, and the one way from the handle API to the
 * flight recorder. A run that asks for none of them loads no class of
 * {@code java.management} or Micrometer, and of {@code jdk.jfr} only
 * {@code FlightRecorder}, to ask whether it is running; a runtime without
 * those modules works as well.
 */
final class Monitoring {
    static final String JMX_PROPERTY = "pnxprocess.jmx";

    /**
     * Handles that {@code allocate} made and {@code close()} has not closed,
     * leaked ones included. An AtomicLong, not a LongAdder: each allocation
     * and free takes the registry's one lock anyway, and a LongAdder would
     * load five classes more into every run.
     */
    private static final AtomicLong OPEN = new AtomicLong();
    /** Handles that the leak detector reported. */
    private static final AtomicLong LEAKS = new AtomicLong();
    /** Whether this runtime has {@code jdk.jfr} and this module reads it: where not, no class of it is touched. */
    private static final boolean FLIGHT_RECORDER_READABLE = flightRecorderReadable();
    /**
     * Whether the events are recorded: cleared for good by the first call into
     * the flight recorder that fails, as under a security manager that denies
     * registering events. Not volatile: another thread that still tries once
     * more fails the same way and is caught the same way.
     */
    private static boolean flightRecorder = FLIGHT_RECORDER_READABLE;

    private Monitoring() {}

    private static boolean flightRecorderReadable() {
        Optional<Module> jfr = ModuleLayer.boot().findModule("jdk.jfr");
        return jfr.isPresent() && Monitoring.class.getModule().canRead(jfr.get());
    }

    // The calls into the flight recorder come after the native call: one that
    // threw there would lose the caller's block, or fail its close().

    static void opened(long id, int size) {
        OPEN.incrementAndGet();
        if (flightRecorder) {
            try {
                FlightRecorderEvents.allocated(id, size);
            } catch (RuntimeException | LinkageError e) {
                flightRecorderFailed(e);
            }
        }
    }

    static void closed(long id, int size) {
        OPEN.decrementAndGet();
        if (flightRecorder) {
            try {
                FlightRecorderEvents.freed(id, size);
            } catch (RuntimeException | LinkageError e) {
                flightRecorderFailed(e);
            }
        }
    }

    /** A handle that the leak detector reports; site is null where no allocation site was recorded. */
    static void leaked(long id, int size, Throwable site) {
        LEAKS.incrementAndGet();
        if (flightRecorder) {
            try {
                FlightRecorderEvents.leaked(id, size, site);
            } catch (RuntimeException | LinkageError e) {
                flightRecorderFailed(e);
            }
        }
    }

    private static void flightRecorderFailed(Throwable e) {
        if (flightRecorder) {
            flightRecorder = false;
            System.getLogger(Monitoring.class.getPackageName()).log(System.Logger.Level.WARNING,
                    "the flight recorder's pnxprocess events are off for this run: " + e, e);
        }
    }

    /** Removes the flight recorder's periodic hook, which holds this class loader, where one was added. */
    static void removePeriodicHook() {
        if (FLIGHT_RECORDER_READABLE) {
            try {
                FlightRecorderEvents.removePeriodic();
            } catch (RuntimeException | LinkageError e) {
                flightRecorderFailed(e);
            }
        }
    }

    static long openHandles() {
        return OPEN.get();
    }

    static long leaksReported() {
        return LEAKS.get();
    }

    /**
     * Registers {@link NativeBufferPool} where {@code -Dpnxprocess.jmx=true}
     * asks for it, for a setup that has only flags. It never fails the class
     * that calls it: a bean that cannot be registered (no
     * {@code java.management} in this runtime, its name taken by another class
     * loader's copy) is a warning, and so is a value other than true or false.
     */
    static void registerBeanIfAsked() {
        String value = System.getProperty(JMX_PROPERTY);
        if (value == null || value.trim().equalsIgnoreCase("false")) {
            return;
        }
        System.Logger logger = System.getLogger(Monitoring.class.getPackageName());
        if (!value.trim().equalsIgnoreCase("true")) {
            logger.log(System.Logger.Level.WARNING, "-D" + JMX_PROPERTY + " is true or false, not '" + value
                    + "': the BufferPool bean is not registered");
            return;
        }
        try {
            NativeBufferPool.register();
        } catch (RuntimeException | LinkageError e) {
            logger.log(System.Logger.Level.WARNING, "-D" + JMX_PROPERTY + "=true: the BufferPool bean could not be"
                    + " registered: " + e, e);
        }
    }
}
