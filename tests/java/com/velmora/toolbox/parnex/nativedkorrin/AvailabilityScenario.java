// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

/**
 * Child-JVM program: the health check, asked before or after the classes
 * are used ("checkFirst", "useFirst"), and what the uses throw.
 */
public final class AvailabilityScenario {
    public static void main(String[] args) {
        if (args[0].equals("checkFirst")) {
            check();
        }
        use();
        use();
        check();
    }

    private static void check() {
        Throwable cause = Availability.unavailabilityCause();
        System.out.println("available=" + Availability.isAvailable() + " cause="
                + (cause == null ? "null" : cause.getClass().getName() + ": " + cause.getMessage()));
    }

    private static void use() {
        try {
            System.out.println("use: pid=" + (ProcessManipulation.getPID() > 0));
        } catch (LinkageError e) {
            System.out.println("use: " + e.getClass().getName());
        }
    }
}
