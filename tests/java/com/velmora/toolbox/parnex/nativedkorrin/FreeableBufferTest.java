package com.velmora.toolbox.parnex.nativedkorrin;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteBuffer;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

class FreeableBufferTest {

    @Test
    void closeFreesOnceAndLaterClosesLeaveOtherBlocksAlone() {
        long before = FreeableDirectByteBuffer.bytesAllocated();
        try (FreeableBuffer other = FreeableDirectByteBuffer.allocate(64)) {
            FreeableBuffer block = FreeableDirectByteBuffer.allocate(100);
            assertEquals(FreeableDirectByteBuffer.idOf(block.buffer()), block.id());
            assertEquals(8, block.buffer().position());
            assertEquals(before + 164, FreeableDirectByteBuffer.bytesAllocated());

            block.close();
            assertTrue(block.isClosed());
            assertEquals(before + 64, FreeableDirectByteBuffer.bytesAllocated());
            assertFalse(FreeableDirectByteBuffer.free(block.id()), "already freed");
            assertThrows(IllegalStateException.class, block::buffer);

            block.close();
            assertEquals(before + 64, FreeableDirectByteBuffer.bytesAllocated(), "a second close frees nothing");
            assertFalse(other.isClosed());
        }
        assertEquals(before, FreeableDirectByteBuffer.bytesAllocated());
    }

    @Test
    void overwrittenIdBytesDoNotChangeWhichBlockCloseFrees() {
        long before = FreeableDirectByteBuffer.bytesAllocated();
        FreeableBuffer victim = FreeableDirectByteBuffer.allocate(64);
        try (FreeableBuffer reused = FreeableDirectByteBuffer.allocate(32)) {
            ByteBuffer buffer = reused.buffer();
            buffer.clear();
            buffer.putLong(victim.id());
            assertEquals(victim.id(), FreeableDirectByteBuffer.idOf(buffer), "the bytes now name the other block");
        }
        assertEquals(before + 64, FreeableDirectByteBuffer.bytesAllocated(), "only the reused block went");
        assertFalse(victim.isClosed());
        assertEquals(victim.id(), FreeableDirectByteBuffer.idOf(victim.buffer()), "the other block is intact");
        victim.close();
        assertEquals(before, FreeableDirectByteBuffer.bytesAllocated());
    }

    @ParameterizedTest
    @ValueSource(ints = {-1, Integer.MIN_VALUE})
    void negativeSizeGivesNull(int size) {
        long before = FreeableDirectByteBuffer.bytesAllocated();
        assertNull(FreeableDirectByteBuffer.allocate(size));
        assertEquals(before, FreeableDirectByteBuffer.bytesAllocated());
    }

    @ParameterizedTest
    @ValueSource(ints = {0, 7})
    void sizeTooSmallForTheIdIsRefusedBeforeAnythingIsRecorded(int size) {
        long before = FreeableDirectByteBuffer.bytesAllocated();
        ByteBuffer probe = FreeableDirectByteBuffer.nativeAllocateDirect(8);
        long next = FreeableDirectByteBuffer.idOf(probe) + 1;
        assertTrue(FreeableDirectByteBuffer.free(next - 1));

        assertThrows(IllegalArgumentException.class, () -> FreeableDirectByteBuffer.allocate(size));
        assertEquals(before, FreeableDirectByteBuffer.bytesAllocated());
        assertFalse(FreeableDirectByteBuffer.free(next), "no block was recorded under the next id");
    }
}
