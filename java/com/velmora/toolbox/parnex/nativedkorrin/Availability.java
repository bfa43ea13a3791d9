// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

/**
 * Whether the native library can be used here, asked without an exception.
 *
 * <p>After a failed load, the first use of {@link FreeableDirectByteBuffer} or
 * {@link ProcessManipulation} throws {@link UnsatisfiedLinkError}, and every
 * later use {@link NoClassDefFoundError}. A program with a fallback asks here
 * first instead of catching {@link LinkageError}:
 *
 * <pre>{@code
 * if (Availability.isAvailable()) {
 *     try (FreeableBuffer block = FreeableDirectByteBuffer.allocate(4096)) {
 *         ...
 *     }
 * } else {
 *     log.warn("pnxprocess unavailable, using heap buffers", Availability.unavailabilityCause());
 *     ...
 * }
 * }</pre>
 *
 * <p>{@link #version()} and {@link #nativeVersion()} tell the jar's version
 * and the loaded library's, which differ where a library of another build
 * was named or found on {@code java.library.path}.
 *
 * <p>The first call of {@link #isAvailable()}, {@link #unavailabilityCause()}
 * or {@link #nativeVersion()} loads the library, if no use of the
 * classes has yet, and checks that it binds the natives of both classes; the
 * answers never change afterwards. Every method may be called from any thread.
 *
 * @since 1.0.0.0
 */
public final class Availability {
    private Availability() {}

    /** The answer, worked out once, on first use. */
    private static final class Answer {
        static final Throwable CAUSE = check();
    }

    /**
     * Whether both classes can be used: their library loaded and binds their
     * natives. Never throws.
     *
     * @return true when the natives work
     */
    public static boolean isAvailable() {
        return Answer.CAUSE == null;
    }

    /**
     * Why the natives cannot be used: the {@link UnsatisfiedLinkError} that
     * the first use of either class threw or would throw, with the message
     * that says what was tried, why it failed and what to do. Never throws.
     *
     * @return that error, or null when {@link #isAvailable()} is true
     */
    public static Throwable unavailabilityCause() {
        return Answer.CAUSE;
    }

    /**
     * The version of this jar, such as {@code "1.0.0.0"}, the same on the
     * class path and on the module path. It is built into the classes: the
     * manifest's {@code Implementation-Version}, which
     * {@link Package#getImplementationVersion()} reads on the class path
     * only, and the module's version, which
     * {@link java.lang.module.ModuleDescriptor#version()} reads on the module
     * path only, carry the same value. Never loads the library, never throws.
     *
     * @return the jar's version, never null
     * @since 1.0.0.0
     */
    public static String version() {
        return JarVersion.VERSION;
    }

    /**
     * The version built into the native library that loaded, read from that
     * library's own bytes: equal to {@link #version()} for the jar's own
     * copy, and different where {@code -Dpnxprocess.library} or
     * {@code java.library.path} supplied a library of another build. Loads
     * the library, as {@link #isAvailable()} does, and never throws.
     *
     * @return the native's version, or null where no library loaded or the
     *     one loaded carries no version to read
     * @since 1.0.0.0
     */
    public static String nativeVersion() {
        return NativeLibrary.failure() == null ? NativeLibrary.nativeVersion() : null;
    }

    /**
     * The loader's failure, asked without initialising the classes, so that
     * their first use still throws it; where the library loaded, whether
     * both classes bind their natives.
     */
    private static Throwable check() {
        try {
            if (NativeLibrary.failure() == null) {
                for (Class<?> user : new Class<?>[] {FreeableDirectByteBuffer.class, ProcessManipulation.class}) {
                    Class.forName(user.getName(), true, user.getClassLoader());
                }
            }
        } catch (LinkageError | ClassNotFoundException e) {
            // A later use meets NoClassDefFoundError: the loader's own error says more.
            return NativeLibrary.failure() != null ? NativeLibrary.failure() : e;
        }
        return NativeLibrary.failure();
    }
}
