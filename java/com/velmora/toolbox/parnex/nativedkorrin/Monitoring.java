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
    private static final boolean FLIGHT_RECORDER = flightRecorderReadable();

    private Monitoring() {}

    private static boolean flightRecorderReadable() {
        Optional<Module> jfr = ModuleLayer.boot().findModule("jdk.jfr");
        return jfr.isPresent() && Monitoring.class.getModule().canRead(jfr.get());
    }

    static void opened(long id, int size) {
        OPEN.incrementAndGet();
        if (FLIGHT_RECORDER) {
            FlightRecorderEvents.allocated(id, size);
        }
    }

    static void closed(long id, int size) {
        OPEN.decrementAndGet();
        if (FLIGHT_RECORDER) {
            FlightRecorderEvents.freed(id, size);
        }
    }

    /** A handle that the leak detector reports; site is null where no allocation site was recorded. */
    static void leaked(long id, int size, Throwable site) {
        LEAKS.incrementAndGet();
        if (FLIGHT_RECORDER) {
            FlightRecorderEvents.leaked(id, size, site);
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
