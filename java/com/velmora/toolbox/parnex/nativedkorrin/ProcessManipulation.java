// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

/**
 * Questions about operating-system processes, answered by the OS.
 *
 * <pre>{@code
 * int me = ProcessManipulation.getPID();
 * int parent = ProcessManipulation.getParentPID();        // -1 when it cannot be found
 * boolean running = ProcessManipulation.isPIDAlive(parent);
 * }</pre>
 *
 * <p>Every method may be called from any thread at once; none keeps state.
 * The first use of this class loads the native library; when that fails it
 * throws {@link UnsatisfiedLinkError}, and every later use
 * {@link NoClassDefFoundError} (see {@link Availability}).
 *
 * @since 1.0.0.0
 */
public final class ProcessManipulation {
    static {
        NativeLibrary.require(ProcessManipulation.class);
        try {
            getPID();
        } catch (UnsatisfiedLinkError e) {
            throw NativeLibrary.notThisPackagesLibrary(e);
        }
    }

    private ProcessManipulation() {}

    /**
     * The id of the current process.
     *
     * @return the OS's id of this process
     */
    public static native int getPID();

    /**
     * The id of the process that created this one.
     *
     * @return the parent's id, or -1 when it cannot be found
     */
    public static native int getParentPID();

    /**
     * Whether a process exists, has not terminated, and may be queried by this
     * user. A live process that this user may not signal or query reads as not
     * alive, unlike {@link ProcessHandle#isAlive()}; use {@link ProcessHandle}
     * for that other meaning.
     *
     * @param pid a process id
     * @return true only for a running process this user may query
     */
    public static native boolean isPIDAlive(int pid);
}
