// SPDX-License-Identifier: Apache-2.0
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
        // Lines end as text lines do on the platform: \r\n on Windows.
        String nl = System.lineSeparator();
        String expected = String.join(nl,
                "Total allocation: 0",
                "No unclaimed buffers",
                "Total allocation: 3145828",
                "Unclaimed buffers: ",
                "1\t   100 B",
                "2\t3.0000 MB",
                "Total allocation: 0",
                "No unclaimed buffers",
                "");
        assertEquals(expected, child.stdoutText());
        assertEquals(expected.length(), child.stdout().length, "only ASCII, byte for byte");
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
