// SPDX-License-Identifier: Apache-2.0
/**
 * Direct byte buffers over native heap blocks that are freed when the caller
 * says so, not when the garbage collector gets to them, and questions about
 * operating-system processes.
 *
 * <pre>{@code
 * try (FreeableBuffer block = FreeableDirectByteBuffer.allocate(4096)) {
 *     ByteBuffer buffer = block.buffer();          // the id in bytes 0 to 7, position 8
 *     buffer.putInt(42);
 * }                                                // the block is freed here, once
 * int pid = ProcessManipulation.getPID();
 * }</pre>
 *
 * <h2>Loading</h2>
 * The first use of {@link FreeableDirectByteBuffer} or
 * {@link ProcessManipulation} loads the native library, in this order, the
 * first that applies winning:
 * <ol>
 * <li>the file that the system property {@code pnxprocess.library} names, and
 * nothing else if it does not load;
 * <li>the copy that the jar carries for the running OS and architecture,
 * checked against the size and CRC-32 that the jar records for its entry
 * (which catch damage, not forgery), written into a new private directory
 * under {@code pnxprocess.tmpdir} and loaded from there;
 * <li>{@code System.loadLibrary("pnxprocess")} from {@code java.library.path}.
 * </ol>
 *
 * <h2>System properties</h2>
 * <dl>
 * <dt>{@code pnxprocess.library=FILE}
 * <dd>Load exactly this library file.
 * <dt>{@code pnxprocess.tmpdir=DIR}
 * <dd>Where the jar's copy is written; by default {@code java.io.tmpdir}. Set
 * it where that is mounted {@code noexec}. A directory, or one above it, that
 * its group or other users could write to without the sticky bit is refused.
 * <dt>{@code pnxprocess.debug=true}
 * <dd>Print each step of the load on {@code System.err}, each line starting
 * {@code "pnxprocess: "}. The steps also go to the {@link System.Logger} named
 * after this package, at DEBUG: with this set, where {@code java.util.logging}
 * is configured by its system properties, and when the load fails.
 * <dt>{@code pnxprocess.leakDetection=off|sampled|on}
 * <dd>Which {@link FreeableBuffer} handles the leak detector tracks: none, one
 * in 128, or every one; by default {@code sampled}.
 * <dt>{@code pnxprocess.leakDetection.site=true}
 * <dd>Record where each tracked handle was allocated, and report that stack
 * with its leak.
 * <dt>{@code pnxprocess.jmx=true}
 * <dd>Register {@link NativeBufferPool} in the platform MBean server when
 * {@link FreeableDirectByteBuffer} is first used.
 * </dl>
 *
 * <h2>A failed load</h2>
 * When no library loads, the first use of either class throws one
 * {@link UnsatisfiedLinkError} that says what was tried, where, why it failed
 * and what to do; every later use throws {@link NoClassDefFoundError}, as for
 * any class whose initialiser failed. {@link Availability#isAvailable()} and
 * {@link Availability#unavailabilityCause()} ask without an exception. A
 * library that loads but does not define this package's natives fails the
 * same way at the first use.
 *
 * <p>The natives are bound to this package by their JNI names. A shaded jar
 * must leave this package out of relocation: relocated classes fail at their
 * first use with an {@link UnsatisfiedLinkError} that says so, before
 * anything is loaded.
 *
 * <h2>Leaks</h2>
 * A {@link FreeableBuffer} that becomes unreachable without {@code close()}
 * leaves its block allocated until the process ends: collection never frees
 * a block. The leak detector reports each tracked handle that is collected
 * unclosed once, through the {@link System.Logger} named after this package,
 * at ERROR, with the block's id and size, and with the stack of its
 * allocation where {@code pnxprocess.leakDetection.site} asks for it. It
 * reports at the allocation after the collector found the handle, and never
 * frees the block. Blocks taken with
 * {@link FreeableDirectByteBuffer#nativeAllocateDirect(int)} are not tracked.
 *
 * <h2>Monitoring</h2>
 * The blocks are outside what the JDK's buffer pools and Native Memory
 * Tracking count. Each of these shows them, and each is off until asked for:
 * the flight recorder events {@code pnxprocess.Allocation}, {@code Free} and
 * {@code Outstanding}, which a recording turns on, and {@code pnxprocess.Leak},
 * on by default; the bean {@link NativeBufferPool}; and the Micrometer binder
 * {@link NativeBufferMetrics}. A run that asks for none loads no class of
 * {@code java.management} or Micrometer, and a runtime of {@code java.base}
 * alone serves the library. The handle API emits the events; the natives
 * emit none.
 *
 * <h2>Threads</h2>
 * Every static method of both classes may be called from any thread at once;
 * the one registry of blocks guards itself with one lock.
 * {@link FreeableBuffer#close()} frees its block once whichever threads call
 * it. A {@link java.nio.ByteBuffer}, as ever, is not safe for use by several
 * threads at once without synchronisation of the caller's own.
 *
 * @since 1.0.0.0
 */
package com.velmora.toolbox.parnex.nativedkorrin;
