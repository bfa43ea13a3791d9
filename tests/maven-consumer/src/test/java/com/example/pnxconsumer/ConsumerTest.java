// SPDX-License-Identifier: Apache-2.0
package com.example.pnxconsumer;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.velmora.toolbox.parnex.nativedkorrin.FreeableDirectByteBuffer;
import com.velmora.toolbox.parnex.nativedkorrin.ProcessManipulation;
import java.nio.ByteBuffer;
import org.junit.jupiter.api.Test;

class ConsumerTest {

    @Test
    void allocatesReadsTheIdAndFrees() {
        Module module = FreeableDirectByteBuffer.class.getModule();
        long before = FreeableDirectByteBuffer.bytesAllocated();
        ByteBuffer buffer = FreeableDirectByteBuffer.nativeAllocateDirect(1024);
        long id = FreeableDirectByteBuffer.idOf(buffer);
        assertEquals(before + 1024, FreeableDirectByteBuffer.bytesAllocated());
        assertTrue(FreeableDirectByteBuffer.free(id));
        assertEquals(before, FreeableDirectByteBuffer.bytesAllocated());
        assertEquals(5050, Scratch.sumOfFirst(100));
        assertEquals(before, FreeableDirectByteBuffer.bytesAllocated());
        System.out.println("consumer: java " + Runtime.version() + ", pnxprocess module "
                + (module.isNamed() ? module.getName() : "unnamed (class path)") + ", id " + id
                + ", bytesAllocated " + before + " -> " + (before + 1024) + " -> " + before);
    }

    @Test
    void ownProcessIsAlive() {
        int pid = ProcessManipulation.getPID();
        assertEquals(ProcessHandle.current().pid(), pid);
        assertTrue(ProcessManipulation.isPIDAlive(pid));
        System.out.println("consumer: pid " + pid + " alive");
    }
}
