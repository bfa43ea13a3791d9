// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

/**
 * Child-JVM program: the health check, asked before or after the classes
 * are used ("checkFirst", "useFirst"), and what the uses throw: one class
 * twice, then the other.
 */
public final class AvailabilityScenario {
    public static void main(String[] args) {
        if (args[0].equals("checkFirst")) {
            check();
        }
        use("processes", () -> ProcessManipulation.getPID());
        use("processes", () -> ProcessManipulation.getPID());
        use("buffers", () -> FreeableDirectByteBuffer.bytesAllocated());
        check();
    }

    private static void check() {
        Throwable cause = Availability.unavailabilityCause();
        System.out.println("available=" + Availability.isAvailable() + " cause="
                + (cause == null ? "null" : cause.getClass().getName() + ": " + cause.getMessage()));
    }

    /**
     * The error a use throws, whether it or its causes name the loader's
     * internal class, and whether one of its causes carries the loader's
     * own message.
     */
    private static void use(String what, Runnable use) {
        try {
            use.run();
            System.out.println("use " + what + ": worked");
        } catch (LinkageError e) {
            boolean internal = false;
            boolean carried = false;
            for (Throwable t = e; t != null; t = t.getCause()) {
                internal |= String.valueOf(t.getMessage()).contains("NativeLibrary");
                carried |= t != e && String.valueOf(t.getMessage()).contains("pnxprocess could not load");
            }
            System.out.println("use " + what + ": " + e.getClass().getName() + " internal=" + internal
                    + " carried=" + carried);
        }
    }
}
