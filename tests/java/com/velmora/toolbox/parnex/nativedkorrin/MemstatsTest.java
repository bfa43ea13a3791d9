package com.velmora.toolbox.parnex.nativedkorrin;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import org.junit.jupiter.api.Test;

class MemstatsTest {

    @Test
    void reportOnNativeStdoutIsExactAndReturnsTheTotal() throws Exception {
        ChildJvm.Result child = ChildJvm.run(MemstatsScenario.class);
        assertEquals(0, child.exitCode(), child.stderr());
        String expected = "Total allocation: 0\n"
                + "No unclaimed buffers\n"
                + "Total allocation: 3145828\n"
                + "Unclaimed buffers: \n"
                + "1\t   100 B\n"
                + "2\t3.0000 MB\n"
                + "Total allocation: 0\n"
                + "No unclaimed buffers\n";
        assertEquals(expected, child.stdoutText());
        assertEquals(expected.length(), child.stdout().length, "only ASCII, byte for byte");
        String nl = System.lineSeparator();
        assertEquals("memstats=0" + nl + "memstats=3145828" + nl + "memstats=0" + nl, child.stderr(),
                "the library writes nothing but the report");
    }

    @Test
    void memstatsReturnsWhatBytesAllocatedSays() {
        ByteBuffer b = FreeableDirectByteBuffer.nativeAllocateDirect(4096);
        try {
            assertEquals(FreeableDirectByteBuffer.bytesAllocated(), FreeableDirectByteBuffer.memstats());
        } finally {
            assertTrue(FreeableDirectByteBuffer.free(FreeableDirectByteBuffer.idOf(b)));
        }
    }
}
