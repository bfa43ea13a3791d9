// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.condition.EnabledOnOs;
import org.junit.jupiter.api.condition.OS;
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
    void negativeSizeThrowsAsAllocateDirectDoesWhereTheNativeGivesNull(int size) {
        long before = FreeableDirectByteBuffer.bytesAllocated();
        IllegalArgumentException jdk = assertThrows(IllegalArgumentException.class,
                () -> ByteBuffer.allocateDirect(size));
        IllegalArgumentException ours = assertThrows(IllegalArgumentException.class,
                () -> FreeableDirectByteBuffer.allocate(size));
        assertEquals(jdk.getMessage(), ours.getMessage());
        assertNull(FreeableDirectByteBuffer.nativeAllocateDirect(size), "the native keeps its null");
        assertEquals(before, FreeableDirectByteBuffer.bytesAllocated());
    }

    /** Under an address-space limit, so that the C heap refuses a block. */
    @Test
    @EnabledOnOs(OS.LINUX)
    void refusedBlockThrowsOutOfMemoryErrorWhereTheNativeGivesNull() throws Exception {
        // Few malloc arenas, each of which reserves 64 MiB of address space.
        List<String> command = new ArrayList<>(List.of("sh", "-c",
                "ulimit -v 6000000 && export MALLOC_ARENA_MAX=2 && exec \"$@\"", "sh"));
        command.addAll(ChildJvm.command(List.of("-Xmx64m", "-XX:ReservedCodeCacheSize=32m",
                "-XX:CompressedClassSpaceSize=64m", "-XX:MaxMetaspaceSize=64m"), HandleScenario.class, "oom"));
        ChildJvm.Result child = ChildJvm.run(command);
        assumeTrue(child.exitCode() == 0 || !child.stderr().contains(HandleScenario.class.getPackageName()),
                () -> "no JVM starts under the limit here: " + child.stderr());
        assertEquals(0, child.exitCode(), child.stderr());
        assertEquals(List.of("error=java.lang.OutOfMemoryError: Cannot allocate 1073741824 bytes of native memory:"
                        + " the native heap refused the block", "unchanged=true", "native=null"),
                stripOutstanding(child.stdoutText()), child.stderr());
    }

    /** The message ends with the bytes outstanding, which depend on how far the heap went. */
    private static List<String> stripOutstanding(String out) {
        List<String> lines = new ArrayList<>(List.of(out.split("\\R")));
        lines.set(0, lines.get(0).replaceFirst(" \\(\\d+ bytes are outstanding in FreeableDirectByteBuffer\\)$", ""));
        return lines;
    }

    @Test
    void bufferTakenBeforeCloseStillAcceptsWritesAfterIt() throws Exception {
        ChildJvm.Result child = ChildJvm.run(HandleScenario.class, "afterClose");
        assertEquals(0, child.exitCode(), child.stderr());
        assertEquals(List.of("wroteAndRead", "handle=block 1 has been freed"),
                List.of(child.stdoutText().split("\\R")), child.stderr());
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
