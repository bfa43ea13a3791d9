// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

/**
 * Child-JVM program: the jar's version, the loaded library's, and whether it
 * loaded; then, on stderr, why not, where it did not.
 */
public final class VersionScenario {
    public static void main(String[] args) {
        System.out.println("version=" + Availability.version() + " native=" + Availability.nativeVersion()
                + " available=" + Availability.isAvailable());
        if (!Availability.isAvailable()) {
            System.err.println(Availability.unavailabilityCause());
        }
    }
}
