// SPDX-License-Identifier: Apache-2.0
// JNI entry points of FreeableDirectByteBuffer. Each one forwards to the
// registry and never lets a C++ exception reach the VM.
#include "com_velmora_toolbox_parnex_nativedkorrin_FreeableDirectByteBuffer.h"

#include "buffers/allocation_report.h"
#include "buffers/buffer_registry.h"
#include "buffers/direct_buffers.h"

using namespace pnx::buffers;

JNIEXPORT jobject JNICALL
Java_com_velmora_toolbox_parnex_nativedkorrin_FreeableDirectByteBuffer_nativeAllocateDirect(
    JNIEnv* env, jclass, jint size) {
    return allocateDirect(env, size);
}

JNIEXPORT jboolean JNICALL
Java_com_velmora_toolbox_parnex_nativedkorrin_FreeableDirectByteBuffer_free(JNIEnv*, jclass,
                                                                            jlong id) {
    try {
        return releaseBuffer(id) ? JNI_TRUE : JNI_FALSE;
    } catch (...) {
        return JNI_FALSE;  // the lock could not be taken; nothing changed
    }
}

JNIEXPORT jlong JNICALL
Java_com_velmora_toolbox_parnex_nativedkorrin_FreeableDirectByteBuffer_bytesAllocated(JNIEnv*,
                                                                                      jclass) {
    try {
        ScopedRegistryLock guard;
        return static_cast<jlong>(totalAllocated());
    } catch (...) {
        return -1;  // the lock could not be taken
    }
}

JNIEXPORT jlong JNICALL
Java_com_velmora_toolbox_parnex_nativedkorrin_FreeableDirectByteBuffer_memstats(JNIEnv*, jclass) {
    try {
        return static_cast<jlong>(printAllocationReport());
    } catch (...) {
        return -1;  // out of memory while formatting; the lock has been released
    }
}
