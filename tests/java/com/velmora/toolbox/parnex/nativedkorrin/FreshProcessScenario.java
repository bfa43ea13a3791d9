// SPDX-License-Identifier: Apache-2.0
package com.velmora.toolbox.parnex.nativedkorrin;

import java.nio.ByteBuffer;

/** Child-JVM program: the first calls a new process makes, with what they returned. */
public final class FreshProcessScenario {
    public static void main(String[] args) {
        System.out.println("bytesAllocated=" + FreeableDirectByteBuffer.bytesAllocated());
        System.out.println("negative=" + FreeableDirectByteBuffer.nativeAllocateDirect(-1));
        ByteBuffer b = FreeableDirectByteBuffer.nativeAllocateDirect(16);
        System.out.println("capacity=" + b.capacity() + " limit=" + b.limit() + " position=" + b.position()
                + " order=" + b.order());
        StringBuilder bytes = new StringBuilder();
        for (int i = 0; i < 8; i++) {
            bytes.append(String.format(i == 0 ? "%02x" : " %02x", b.get(i)));
        }
        System.out.println("idBytes=" + bytes);
        System.out.println("bytesAllocated=" + FreeableDirectByteBuffer.bytesAllocated());
        System.out.println("free(1)=" + FreeableDirectByteBuffer.free(1));
        System.out.println("bytesAllocated=" + FreeableDirectByteBuffer.bytesAllocated());
        System.out.println("free(1)=" + FreeableDirectByteBuffer.free(1));
    }
}
