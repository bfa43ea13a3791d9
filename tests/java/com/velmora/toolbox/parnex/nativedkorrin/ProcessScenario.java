// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

/** Child-JVM program: the process queries as a child sees them, before any other native call. */
public final class ProcessScenario {
    public static void main(String[] args) {
        int self = ProcessManipulation.getPID();
        int parent = ProcessManipulation.getParentPID();
        System.out.println("self=" + self + " selfAlive=" + ProcessManipulation.isPIDAlive(self)
                + " handle=" + ProcessHandle.current().pid());
        System.out.println("parent=" + parent + " parentAlive=" + ProcessManipulation.isPIDAlive(parent));
    }
}
