// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.moduleuser;

import com.velmora.toolbox.parnex.nativedkorrin.Availability;
import com.velmora.toolbox.parnex.nativedkorrin.FreeableBuffer;
import com.velmora.toolbox.parnex.nativedkorrin.FreeableDirectByteBuffer;
import com.velmora.toolbox.parnex.nativedkorrin.ProcessManipulation;

/**
 * Child-JVM program, outside the library's package: uses the library as code
 * on the class path does when the library jar is on the module path.
 */
public final class ModulePathScenario {
    public static void main(String[] args) {
        Module module = FreeableDirectByteBuffer.class.getModule();
        System.out.println("module=" + module.getName() + " named=" + module.isNamed());
        try (FreeableBuffer block = FreeableDirectByteBuffer.allocate(64)) {
            System.out.println("id=" + block.id() + " bytesAllocated=" + FreeableDirectByteBuffer.bytesAllocated());
        }
        System.out.println("bytesAllocated=" + FreeableDirectByteBuffer.bytesAllocated());
        System.out.println("alive=" + ProcessManipulation.isPIDAlive(ProcessManipulation.getPID()));
        System.out.println("version=" + Availability.version() + " native=" + Availability.nativeVersion());
    }
}
