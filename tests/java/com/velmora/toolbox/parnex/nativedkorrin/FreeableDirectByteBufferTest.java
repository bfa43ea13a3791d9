// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.BufferOverflowException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.concurrent.Callable;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

class FreeableDirectByteBufferTest {

    /** The id the next allocation will get, spent on a probe buffer. */
    private static long nextId() {
        ByteBuffer probe = FreeableDirectByteBuffer.nativeAllocateDirect(8);
        long id = FreeableDirectByteBuffer.idOf(probe);
        assertTrue(FreeableDirectByteBuffer.free(id));
        return id + 1;
    }

    @Test
    void idOfABufferTooShortForAnIdThrows() {
        assertThrows(IndexOutOfBoundsException.class, () -> FreeableDirectByteBuffer.idOf(ByteBuffer.allocate(7)));
    }

    @ParameterizedTest
    @ValueSource(ints = {8, 9, 16, 4096, 1 << 20})
    void newBufferHasItsIdUpFrontAndPositionEight(int size) {
        long before = FreeableDirectByteBuffer.bytesAllocated();
        long expectedId = nextId();
        ByteBuffer b = FreeableDirectByteBuffer.nativeAllocateDirect(size);

        assertTrue(b.isDirect());
        assertEquals(size, b.capacity());
        assertEquals(size, b.limit());
        assertEquals(8, b.position());
        assertEquals(size - 8, b.remaining());
        assertEquals(ByteOrder.BIG_ENDIAN, b.order());
        byte[] idBytes = new byte[8];
        b.duplicate().position(0).get(idBytes);
        assertArrayEquals(ByteBuffer.allocate(8).putLong(expectedId).array(), idBytes);
        assertEquals(expectedId, FreeableDirectByteBuffer.idOf(b.order(ByteOrder.LITTLE_ENDIAN)));
        assertEquals(before + size, FreeableDirectByteBuffer.bytesAllocated());

        assertTrue(FreeableDirectByteBuffer.free(expectedId));
        assertEquals(before, FreeableDirectByteBuffer.bytesAllocated());
        assertFalse(FreeableDirectByteBuffer.free(expectedId), "a second free of the same id");
    }

    @Test
    void wholeBlockIsUsableMemory() {
        ByteBuffer b = FreeableDirectByteBuffer.nativeAllocateDirect(65536);
        long id = FreeableDirectByteBuffer.idOf(b);
        while (b.hasRemaining()) {
            b.put((byte) b.position());
        }
        for (int i = 8; i < b.capacity(); i++) {
            assertEquals((byte) i, b.get(i));
        }
        assertEquals(id, FreeableDirectByteBuffer.idOf(b), "the id bytes were overwritten");
        assertTrue(FreeableDirectByteBuffer.free(id));
    }

    @ParameterizedTest
    @ValueSource(ints = {-1, -8, Integer.MIN_VALUE})
    void negativeSizeGivesNullWithoutExceptionAndSpendsNoId(int size) {
        long before = FreeableDirectByteBuffer.bytesAllocated();
        long expectedId = nextId();
        assertNull(FreeableDirectByteBuffer.nativeAllocateDirect(size));
        assertEquals(before, FreeableDirectByteBuffer.bytesAllocated());
        assertEquals(expectedId + 1, nextId(), "the probe took one id, the refused call none");
    }

    @ParameterizedTest
    @ValueSource(ints = {0, 1, 2, 3, 4, 5, 6, 7})
    void sizeTooSmallForTheIdThrowsButStaysRecordedUntilFreed(int size) {
        long before = FreeableDirectByteBuffer.bytesAllocated();
        long expectedId = nextId();
        assertThrows(BufferOverflowException.class, () -> FreeableDirectByteBuffer.nativeAllocateDirect(size));
        assertEquals(before + size, FreeableDirectByteBuffer.bytesAllocated());
        assertTrue(FreeableDirectByteBuffer.free(expectedId));
        assertEquals(before, FreeableDirectByteBuffer.bytesAllocated());
    }

    @Test
    void largestSizeGivesAWholeBufferOrNull() {
        long before = FreeableDirectByteBuffer.bytesAllocated();
        ByteBuffer b = FreeableDirectByteBuffer.nativeAllocateDirect(Integer.MAX_VALUE);
        if (b == null) {
            assertEquals(before, FreeableDirectByteBuffer.bytesAllocated(), "a refused block is not recorded");
            return;
        }
        assertEquals(Integer.MAX_VALUE, b.capacity());
        assertEquals(8, b.position());
        b.put(Integer.MAX_VALUE - 1, (byte) 7);
        assertEquals(before + Integer.MAX_VALUE, FreeableDirectByteBuffer.bytesAllocated());
        assertTrue(FreeableDirectByteBuffer.free(FreeableDirectByteBuffer.idOf(b)));
        assertEquals(before, FreeableDirectByteBuffer.bytesAllocated());
    }

    @ParameterizedTest
    @ValueSource(longs = {0, -1, -5, Long.MIN_VALUE, Long.MAX_VALUE})
    void freeOfAnIdNeverIssuedIsFalse(long id) {
        long before = FreeableDirectByteBuffer.bytesAllocated();
        assertFalse(FreeableDirectByteBuffer.free(id));
        assertEquals(before, FreeableDirectByteBuffer.bytesAllocated());
    }

    @Test
    void concurrentAllocationsGetDistinctRisingIds() throws Exception {
        long before = FreeableDirectByteBuffer.bytesAllocated();
        int threads = 8;
        int perThread = 500;
        ExecutorService pool = Executors.newFixedThreadPool(threads);
        try {
            List<Future<long[]>> results = new ArrayList<>();
            for (int t = 0; t < threads; t++) {
                Callable<long[]> task = () -> {
                    long[] ids = new long[perThread];
                    for (int i = 0; i < perThread; i++) {
                        ids[i] = FreeableDirectByteBuffer.idOf(FreeableDirectByteBuffer.nativeAllocateDirect(64));
                    }
                    return ids;
                };
                results.add(pool.submit(task));
            }
            Set<Long> seen = new HashSet<>();
            for (Future<long[]> f : results) {
                long[] ids = f.get();
                for (int i = 0; i < ids.length; i++) {
                    assertTrue(seen.add(ids[i]), "id issued twice: " + ids[i]);
                    assertTrue(i == 0 || ids[i] > ids[i - 1], "ids must rise within a thread");
                }
            }
            assertEquals(before + 64L * threads * perThread, FreeableDirectByteBuffer.bytesAllocated());
            for (long id : seen) {
                assertTrue(FreeableDirectByteBuffer.free(id));
            }
            assertEquals(before, FreeableDirectByteBuffer.bytesAllocated());
        } finally {
            pool.shutdownNow();
        }
    }

    @Test
    void freshProcessIssuesIdOneAndFreesItOnce() throws Exception {
        ChildJvm.Result child = ChildJvm.run(FreshProcessScenario.class);
        assertEquals(0, child.exitCode(), child.stderr());
        assertEquals(String.join(System.lineSeparator(),
                        "bytesAllocated=0",
                        "negative=null",
                        "capacity=16 limit=16 position=8 order=BIG_ENDIAN",
                        "idBytes=00 00 00 00 00 00 00 01",
                        "bytesAllocated=16",
                        "free(1)=true",
                        "bytesAllocated=0",
                        "free(1)=false",
                        ""),
                child.stdoutText());
    }
}
