// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import java.nio.ByteBuffer;

/**
 * Child-JVM program for FreeableBuffer handles:
 * "leak DROPPED CLOSED SIZE" drops DROPPED handles and closes CLOSED others,
 * then lets the collector find them, and prints bytesAllocated;
 * "oom" allocates until the native heap refuses; "afterClose" writes a
 * buffer taken from a handle after its close().
 */
public final class HandleScenario {
    public static void main(String[] args) throws Exception {
        switch (args[0]) {
            case "leak":
                leak(Integer.parseInt(args[1]), Integer.parseInt(args[2]), Integer.parseInt(args[3]));
                break;
            case "oom":
                oom();
                break;
            case "afterClose":
                afterClose();
                break;
            default:
                throw new IllegalArgumentException(args[0]);
        }
    }

    private static void leak(int dropped, int closed, int size) throws InterruptedException {
        long before = FreeableDirectByteBuffer.bytesAllocated();
        dropHandles(dropped, size);
        for (int i = 0; i < closed; i++) {
            FreeableDirectByteBuffer.allocate(size).close();
        }
        // The queue is polled at each allocation: collect, then allocate.
        for (int round = 0; round < 20; round++) {
            System.gc();
            Thread.sleep(25);
            FreeableDirectByteBuffer.allocate(size).close();
        }
        System.out.println("bytesAllocated=" + (FreeableDirectByteBuffer.bytesAllocated() - before));
    }

    private static void dropHandles(int count, int size) {
        for (int i = 0; i < count; i++) {
            FreeableDirectByteBuffer.allocate(size).buffer().putInt(i);
        }
    }

    private static void oom() {
        // Under a small address-space limit the heap soon refuses a 1 GiB block.
        for (int i = 0; i < 64; i++) {
            long before = FreeableDirectByteBuffer.bytesAllocated();
            try {
                FreeableDirectByteBuffer.allocate(1 << 30);
            } catch (OutOfMemoryError e) {
                System.out.println("error=" + e);
                System.out.println("unchanged=" + (FreeableDirectByteBuffer.bytesAllocated() == before));
                System.out.println("native=" + FreeableDirectByteBuffer.nativeAllocateDirect(1 << 30));
                return;
            }
        }
        System.out.println("never refused");
    }

    private static void afterClose() {
        FreeableBuffer block = FreeableDirectByteBuffer.allocate(64);
        ByteBuffer buffer = block.buffer();
        block.close();
        // Away from the first 16 bytes, where the C heap keeps its own links in a freed block.
        // The bytes are the heap's again: another thread of the JVM may take and overwrite them at once, so
        // only that the write and the read go through is certain, not what the read finds.
        buffer.putLong(32, 0x1122334455667788L);
        buffer.getLong(32);
        System.out.println("wroteAndRead");
        try {
            block.buffer();
        } catch (IllegalStateException e) {
            System.out.println("handle=" + e.getMessage());
        }
    }
}
