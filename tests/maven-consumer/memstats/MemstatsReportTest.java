// SPDX-License-Identifier: Apache-2.0
package com.example.pnxconsumer;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.velmora.toolbox.parnex.nativedkorrin.FreeableBuffer;
import com.velmora.toolbox.parnex.nativedkorrin.FreeableDirectByteBuffer;
import org.junit.jupiter.api.Test;

/** memstats in a test that Surefire forks: its report goes to the JVM's native stdout. */
class MemstatsReportTest {
    @Test
    void reportsAnOutstandingBlock() {
        try (FreeableBuffer block = FreeableDirectByteBuffer.allocate(4096)) {
            assertEquals(4096, FreeableDirectByteBuffer.memstats());
        }
    }
}
