// SPDX-License-Identifier: Apache-2.0
// The floor for the allocation benchmark: exactly the calls that an
// allocation of the library makes by contract, with the same local-reference
// handling, and no registry. Built for the benchmark only, never shipped.
#include "pnxbench_FloorAllocator.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

JNIEXPORT jobject JNICALL Java_pnxbench_FloorAllocator_allocate(JNIEnv* env, jclass, jint size) {
    const std::int64_t byteCount = size;
    if (byteCount < 0) {
        return nullptr;
    }
    void* const block = std::malloc(static_cast<std::size_t>(byteCount));
    if (block == nullptr) {
        return nullptr;
    }
    jobject buffer = env->NewDirectByteBuffer(block, byteCount);
    if (buffer == nullptr) {
        std::free(block);
        return nullptr;
    }
    jclass byteBufferClass = env->FindClass("java/nio/ByteBuffer");
    if (byteBufferClass == nullptr) {
        return buffer;
    }
    jmethodID putLong = env->GetMethodID(byteBufferClass, "putLong", "(J)Ljava/nio/ByteBuffer;");
    env->DeleteLocalRef(byteBufferClass);
    if (putLong == nullptr) {
        return buffer;
    }
    jobject self = env->CallObjectMethod(buffer, putLong, static_cast<jlong>(reinterpret_cast<std::intptr_t>(block)));
    if (self != nullptr) {
        env->DeleteLocalRef(self);
    }
    return buffer;
}

JNIEXPORT void JNICALL Java_pnxbench_FloorAllocator_free(JNIEnv*, jclass, jlong address) {
    std::free(reinterpret_cast<void*>(static_cast<std::intptr_t>(address)));
}

JNIEXPORT void JNICALL Java_pnxbench_FloorAllocator_discardNativeStdout(JNIEnv*, jclass) {
    std::fflush(stdout);
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) {
        dup2(devNull, STDOUT_FILENO);
        close(devNull);
    }
}
