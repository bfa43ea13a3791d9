// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import java.nio.BufferOverflowException;
import java.nio.ByteBuffer;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.BitSet;
import java.util.List;
import java.util.SplittableRandom;

/**
 * Child-JVM program: many threads mixing allocations of every kind of size,
 * frees of their own, stale and never-issued ids, totals and reports, for a
 * bounded time and a bounded number of operations. Prints its counts and any
 * broken rule to standard error and exits with 1 if a rule was broken.
 */
public final class StressScenario {
    private static final int LIVE_PER_THREAD = 16;
    private static final int STALE_KEPT = 256;
    private static final long MAX_OPS_PER_THREAD = 20_000_000;

    static final class Worker extends Thread {
        final SplittableRandom random;
        final long deadline;
        final List<Long> issued = new ArrayList<>();
        final List<String> violations = new ArrayList<>();
        long ops, allocations, refused, tooSmall, frees, staleFrees, unknownFrees, totals, reports;

        Worker(long seed, long deadline) {
            this.random = new SplittableRandom(seed);
            this.deadline = deadline;
        }

        private void violation(String what) {
            if (violations.size() < 20) {
                violations.add(getName() + ": " + what);
            }
        }

        @Override
        public void run() {
            ArrayDeque<Long> live = new ArrayDeque<>();
            ArrayDeque<Long> stale = new ArrayDeque<>();
            long lastId = 0;
            while (ops < MAX_OPS_PER_THREAD && System.nanoTime() < deadline) {
                ops++;
                int choice = random.nextInt(1000);
                if (choice < 400) {
                    int kind = random.nextInt(10);
                    int size = kind == 0 ? (random.nextBoolean() ? Integer.MIN_VALUE : -1 - random.nextInt(Integer.MAX_VALUE))
                            : kind == 1 ? random.nextInt(8)
                            : 8 + random.nextInt((1 << 20) - 7);
                    try {
                        ByteBuffer b = FreeableDirectByteBuffer.nativeAllocateDirect(size);
                        if (size < 0) {
                            refused++;
                            if (b != null) violation("size " + size + " gave a buffer");
                            continue;
                        }
                        if (size < 8) {
                            violation("size " + size + " did not throw");
                            continue;
                        }
                        if (b == null) {
                            violation("size " + size + " gave null");
                            continue;
                        }
                        allocations++;
                        long id = FreeableDirectByteBuffer.idOf(b);
                        if (id <= lastId) violation("id " + id + " after " + lastId);
                        if (b.capacity() != size || b.position() != 8) violation("buffer shape for size " + size);
                        b.put(b.capacity() - 1, (byte) id);
                        lastId = id;
                        issued.add(id);
                        live.addLast(id);
                        if (live.size() > LIVE_PER_THREAD) {
                            free(live.removeFirst(), stale);
                        }
                    } catch (BufferOverflowException expected) {
                        tooSmall++;
                        if (size >= 8) violation("size " + size + " overflowed");
                    }
                } else if (choice < 700) {
                    if (!live.isEmpty()) {
                        free(random.nextBoolean() ? live.removeFirst() : live.removeLast(), stale);
                    }
                } else if (choice < 800) {
                    if (!stale.isEmpty()) {
                        staleFrees++;
                        long id = stale.removeFirst();
                        if (FreeableDirectByteBuffer.free(id)) violation("stale id " + id + " freed again");
                    }
                } else if (choice < 880) {
                    unknownFrees++;
                    long id = random.nextBoolean() ? -random.nextLong(Long.MAX_VALUE) : Long.MAX_VALUE - random.nextInt(1000);
                    if (FreeableDirectByteBuffer.free(id)) violation("never-issued id " + id + " freed");
                } else if (choice < 999) {
                    totals++;
                    if (FreeableDirectByteBuffer.bytesAllocated() < 0) violation("negative total");
                } else {
                    reports++;
                    if (FreeableDirectByteBuffer.memstats() < 0) violation("negative report total");
                }
            }
            while (!live.isEmpty()) {
                free(live.removeFirst(), stale);
            }
        }

        private void free(long id, ArrayDeque<Long> stale) {
            frees++;
            if (!FreeableDirectByteBuffer.free(id)) violation("own id " + id + " not freed");
            stale.addLast(id);
            if (stale.size() > STALE_KEPT) stale.removeFirst();
        }
    }

    public static void main(String[] args) throws Exception {
        int threads = Integer.parseInt(args[0]);
        long seconds = Long.parseLong(args[1]);
        long start = FreeableDirectByteBuffer.bytesAllocated();
        long deadline = System.nanoTime() + seconds * 1_000_000_000L;
        List<Worker> workers = new ArrayList<>();
        for (int t = 0; t < threads; t++) {
            Worker w = new Worker(0x5eed0000L + t, deadline);
            w.setName("stress-" + t);
            workers.add(w);
            w.start();
        }
        for (Worker w : workers) {
            w.join();
        }

        List<String> violations = new ArrayList<>();
        long ops = 0, allocations = 0, refused = 0, tooSmall = 0, frees = 0, staleFrees = 0, unknownFrees = 0,
                totals = 0, reports = 0;
        BitSet seen = new BitSet();
        for (Worker w : workers) {
            violations.addAll(w.violations);
            ops += w.ops;
            allocations += w.allocations;
            refused += w.refused;
            tooSmall += w.tooSmall;
            frees += w.frees;
            staleFrees += w.staleFrees;
            unknownFrees += w.unknownFrees;
            totals += w.totals;
            reports += w.reports;
            for (long id : w.issued) {
                if (seen.get((int) id)) violations.add("id " + id + " issued twice");
                seen.set((int) id);
            }
        }

        // Every id below the next one is either a buffer some thread freed, or
        // a block too small for its id that nobody could name: exactly those
        // must still be recorded, and freeing them must empty the registry.
        long next = FreeableDirectByteBuffer.idOf(FreeableDirectByteBuffer.nativeAllocateDirect(8));
        FreeableDirectByteBuffer.free(next);
        long recovered = 0;
        for (long id = 1; id < next; id++) {
            boolean freed = FreeableDirectByteBuffer.free(id);
            if (freed) recovered++;
            if (freed && seen.get((int) id)) violations.add("id " + id + " was still recorded after its free");
        }
        ops += next;
        if (recovered != tooSmall) violations.add(recovered + " unnamed blocks recorded, " + tooSmall + " made");
        long end = FreeableDirectByteBuffer.bytesAllocated();
        if (end != start) violations.add("bytesAllocated " + end + " at the end, " + start + " at the start");

        System.err.printf("ops=%d allocations=%d refused=%d tooSmall=%d frees=%d staleFrees=%d unknownFrees=%d"
                        + " totals=%d reports=%d ids=%d violations=%d%n",
                ops, allocations, refused, tooSmall, frees, staleFrees, unknownFrees, totals, reports, next - 1,
                violations.size());
        violations.forEach(System.err::println);
        System.err.println("DONE");
        System.exit(violations.isEmpty() ? 0 : 1);
    }
}
