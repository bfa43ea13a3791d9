// SPDX-License-Identifier: Apache-2.0
package pnxbench;

import java.nio.ByteBuffer;

/**
 * The floor: the calls an allocation must make by contract (malloc,
 * NewDirectByteBuffer, FindClass, GetMethodID, the putLong call) and a free of
 * the block, without a registry. The putLong writes the block's address,
 * which free takes back.
 */
final class FloorAllocator {
    static {
        System.loadLibrary("pnxfloor");
    }

    private FloorAllocator() {}

    static native ByteBuffer allocate(int size);

    static native void free(long address);

    /** Points the process's native standard output at /dev/null, for memstats. */
    static native void discardNativeStdout();
}
