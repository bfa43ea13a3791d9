// SPDX-License-Identifier: Apache-2.0
package com.example.pnxconsumer;

import com.velmora.toolbox.parnex.nativedkorrin.FreeableBuffer;
import com.velmora.toolbox.parnex.nativedkorrin.FreeableDirectByteBuffer;

/** Scratch space for one task, freed as soon as the task is done. */
public final class Scratch {
    private Scratch() {}

    /** Sums the first count longs written into a fresh native block. */
    public static long sumOfFirst(int count) {
        try (FreeableBuffer block = FreeableDirectByteBuffer.allocate(8 + 8 * count)) {
            for (long i = 1; i <= count; i++) {
                block.buffer().putLong(i);
            }
            long sum = 0;
            for (int i = 0; i < count; i++) {
                sum += block.buffer().getLong(8 + 8 * i);
            }
            return sum;
        }
    }
}
