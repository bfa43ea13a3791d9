// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.moduleuser;

import com.velmora.toolbox.parnex.nativedkorrin.FreeableBuffer;
import com.velmora.toolbox.parnex.nativedkorrin.FreeableDirectByteBuffer;
import com.velmora.toolbox.parnex.nativedkorrin.NativeBufferMetrics;
import io.micrometer.core.instrument.MeterRegistry;
import io.micrometer.core.instrument.Tags;
import io.micrometer.core.instrument.binder.jvm.JvmMemoryMetrics;
import io.micrometer.core.instrument.simple.SimpleMeterRegistry;
import java.lang.ref.Reference;

/**
 * Child-JVM program, outside the library's package, as an application binds
 * the library's meters beside Micrometer's own JVM binder. It prints each
 * meter before it keeps a handle of 1000 bytes and one of 2000 and takes a
 * block of 4000 from nativeAllocateDirect, right after ("allocated"), and
 * once it has dropped a handle of 777 without close() (run it with
 * -Dpnxprocess.leakDetection=on) and the leak counter has counted it
 * ("after").
 */
public final class MicrometerScenario {
    public static void main(String[] args) throws Exception {
        MeterRegistry registry = new SimpleMeterRegistry();
        new NativeBufferMetrics(Tags.of("app", "scenario")).bindTo(registry);
        new JvmMemoryMetrics().bindTo(registry);
        print("before", registry);
        FreeableBuffer kept = FreeableDirectByteBuffer.allocate(1000);
        FreeableBuffer second = FreeableDirectByteBuffer.allocate(2000);
        FreeableDirectByteBuffer.nativeAllocateDirect(4000);
        print("allocated", registry);
        leakOne();
        for (long deadline = System.nanoTime() + 30_000_000_000L; leaks(registry) == 0; ) {
            if (System.nanoTime() > deadline) {
                throw new AssertionError("no leak counted within 30 s");
            }
            System.gc();
            Thread.sleep(20);
            FreeableDirectByteBuffer.allocate(64).close();
        }
        print("after", registry);
        System.out.println("unit=" + registry.get("pnxprocess.buffer.memory.used").gauge().getId().getBaseUnit()
                + " tag=" + registry.get("pnxprocess.buffer.count").tag("app", "scenario").gauge().getId().getTag("app")
                + " kept=" + kept.id());
        // Kept to the end: a kept handle that leaked would be a second report.
        Reference.reachabilityFence(second);
    }

    private static void leakOne() {
        FreeableDirectByteBuffer.allocate(777);
    }

    private static double leaks(MeterRegistry registry) {
        return registry.get("pnxprocess.buffer.leaks").functionCounter().count();
    }

    private static void print(String when, MeterRegistry registry) {
        System.out.println(when + " used=" + (long) registry.get("pnxprocess.buffer.memory.used").gauge().value()
                + " count=" + (long) registry.get("pnxprocess.buffer.count").gauge().value()
                + " leaks=" + (long) leaks(registry)
                + " direct=" + (long) registry.get("jvm.buffer.memory.used").tag("id", "direct").gauge().value());
    }
}
