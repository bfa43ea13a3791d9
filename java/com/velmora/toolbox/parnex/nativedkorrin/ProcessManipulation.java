package com.velmora.toolbox.parnex.nativedkorrin;

/** Questions about operating-system processes, answered by the OS. */
public final class ProcessManipulation {
    static {
        NativeLibrary.ensureLoaded();
    }

    private ProcessManipulation() {}

    /** The id of the current process. */
    public static native int getPID();

    /** The id of the process that created this one, or -1 when it cannot be found. */
    public static native int getParentPID();

    /** True if the process exists, has not terminated, and may be queried by this user. */
    public static native boolean isPIDAlive(int pid);
}
