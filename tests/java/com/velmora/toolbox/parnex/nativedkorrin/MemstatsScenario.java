// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import java.nio.ByteBuffer;

/**
 * Child-JVM program: reports on an empty registry, on two outstanding blocks,
 * and on an empty one again. Standard output then holds the library's text
 * alone; what memstats returned goes to standard error.
 */
public final class MemstatsScenario {
    public static void main(String[] args) {
        System.err.println("memstats=" + FreeableDirectByteBuffer.memstats());
        ByteBuffer small = FreeableDirectByteBuffer.nativeAllocateDirect(100);
        ByteBuffer large = FreeableDirectByteBuffer.nativeAllocateDirect(3145728);
        System.err.println("memstats=" + FreeableDirectByteBuffer.memstats());
        FreeableDirectByteBuffer.free(FreeableDirectByteBuffer.idOf(small));
        FreeableDirectByteBuffer.free(FreeableDirectByteBuffer.idOf(large));
        System.err.println("memstats=" + FreeableDirectByteBuffer.memstats());
    }
}
