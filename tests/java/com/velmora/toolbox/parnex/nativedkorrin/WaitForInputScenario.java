// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import java.io.IOException;

/** Child-JVM program: runs until its stdin closes, then exits with the code given. */
public final class WaitForInputScenario {
    public static void main(String[] args) throws IOException {
        while (System.in.read() >= 0) {
            // Nothing to do but wait.
        }
        System.exit(args.length > 0 ? Integer.parseInt(args[0]) : 0);
    }
}
