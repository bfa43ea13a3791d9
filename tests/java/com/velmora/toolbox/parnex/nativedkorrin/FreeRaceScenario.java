// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.List;
import java.util.SplittableRandom;
import java.util.concurrent.atomic.AtomicLong;

/**
 * Child-JVM program: "ALLOCATORS FREERS SECONDS". The allocators take small
 * buffers and free them by their ids; the freers meanwhile free the ids just
 * below and just above the highest that an allocator has seen, guessed as an
 * attacker would, which are often those of allocations still under way: below
 * it where many allocators run at once, above it where few cores run them. No
 * such free may reach a block before the library has written the id into it:
 * the heap would be corrupted and the JVM die. Prints its counts and DONE to
 * standard error.
 *
 * <p>Nothing here writes into a buffer: a block that a freer has freed belongs
 * to the heap again, and only the id is read from it, which may then be any
 * value. An id is believed only if it lies near the highest seen so far.
 */
public final class FreeRaceScenario {
    /** How many ids on each side of the highest seen each freer tries in a round. */
    private static final int WINDOW = 8;
    /** A bound on the work of each thread, beside the time. */
    private static final long MAX_OPS_PER_THREAD = 50_000_000;

    public static void main(String[] args) throws Exception {
        int allocators = Integer.parseInt(args[0]);
        int freers = Integer.parseInt(args[1]);
        long deadline = System.nanoTime() + Long.parseLong(args[2]) * 1_000_000_000L;
        AtomicLong highest = new AtomicLong();
        AtomicLong allocations = new AtomicLong();
        AtomicLong stolen = new AtomicLong();
        List<Thread> threads = new ArrayList<>();
        for (int t = 0; t < allocators; t++) {
            SplittableRandom random = new SplittableRandom(0xa110c000L + t);
            threads.add(new Thread(() -> {
                long ops = 0;
                for (; ops < MAX_OPS_PER_THREAD && System.nanoTime() < deadline; ops++) {
                    ByteBuffer buffer = FreeableDirectByteBuffer.nativeAllocateDirect(8 + random.nextInt(57));
                    long id = buffer.getLong(0);
                    if (id > 0 && id < highest.get() + 1_000_000) {
                        highest.accumulateAndGet(id, Math::max);
                        FreeableDirectByteBuffer.free(id);
                    }
                }
                allocations.addAndGet(ops);
            }, "allocator-" + t));
        }
        for (int t = 0; t < freers; t++) {
            threads.add(new Thread(() -> {
                long freed = 0;
                for (long ops = 0; ops < MAX_OPS_PER_THREAD && System.nanoTime() < deadline; ops++) {
                    long top = highest.get();
                    for (long id = top + WINDOW; id >= top - WINDOW && id > 0; id--) {
                        if (FreeableDirectByteBuffer.free(id)) freed++;
                    }
                }
                stolen.addAndGet(freed);
            }, "freer-" + t));
        }
        threads.forEach(Thread::start);
        for (Thread thread : threads) {
            thread.join();
        }
        System.err.printf("allocations=%d freedByGuess=%d highestId=%d%n", allocations.get(), stolen.get(),
                highest.get());
        System.err.println("DONE");
    }
}
