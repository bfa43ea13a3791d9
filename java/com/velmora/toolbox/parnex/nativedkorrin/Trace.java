// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import java.util.ArrayList;
import java.util.List;

/**
 * The loader's steps, one line each: printed on System.err as they happen
 * where print is set (-Dpnxprocess.debug=true), and kept for the logger.
 */
final class Trace {
    private final boolean print;
    private final List<String> steps = new ArrayList<>();

    Trace(boolean print) {
        this.print = print;
    }

    void add(String step) {
        if (print) {
            System.err.println("pnxprocess: " + step);
        }
        steps.add(step);
    }

    List<String> steps() {
        return steps;
    }

    /**
     * The steps to the System.Logger named logger at DEBUG, where that starts
     * nothing the application has not chosen: where they are printed, after
     * a failure, or where the application configured java.util.logging by
     * its system properties. A successful load otherwise never starts a
     * logger, nor looks for a logging framework on the class path, which
     * would open every jar there.
     */
    void log(String logger, boolean failed) {
        if (print || failed || System.getProperty("java.util.logging.config.file") != null
                || System.getProperty("java.util.logging.config.class") != null) {
            try {
                System.Logger to = System.getLogger(logger);
                for (String step : steps) {
                    to.log(System.Logger.Level.DEBUG, step);
                }
            } catch (RuntimeException | LinkageError cannotStart) {
                // As on JDK 17 with a working directory that file names cannot encode: the load's error says more.
            }
        }
    }
}
