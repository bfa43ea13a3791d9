package com.velmora.toolbox.parnex.nativedkorrin;

/** Loads the native half of this package once, on first use of either class. */
final class NativeLibrary {
    static final String NAME = "pnxprocess";

    static {
        System.loadLibrary(NAME);
    }

    private NativeLibrary() {}

    /** Forces the class initialiser, and with it the library load. */
    static void ensureLoaded() {}
}
