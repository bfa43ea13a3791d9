// SPDX-License-Identifier: Apache-2.0
#include "direct_buffers.h"

#include <cstdint>
#include <cstdlib>

#include "buffer_registry.h"

namespace pnx::buffers {
namespace {

// Stores the id through the buffer's own relative putLong, so the VM sets the
// byte order and moves the position to 8. The class and method are looked up
// on every call: nothing in the library holds VM state between calls.
void writeIdThroughJava(JNIEnv* env, jobject buffer, jlong id) {
    jclass byteBufferClass = env->FindClass("java/nio/ByteBuffer");
    if (byteBufferClass == nullptr) {
        return;  // NoClassDefFoundError or OutOfMemoryError pending
    }
    jmethodID putLong = env->GetMethodID(byteBufferClass, "putLong", "(J)Ljava/nio/ByteBuffer;");
    env->DeleteLocalRef(byteBufferClass);
    if (putLong == nullptr) {
        return;  // NoSuchMethodError pending
    }
    jobject self = env->CallObjectMethod(buffer, putLong, id);
    if (self != nullptr) {
        env->DeleteLocalRef(self);
    }
}

}  // namespace

jobject allocateDirect(JNIEnv* env, jint size) noexcept {
    // A negative size, widened with its sign, would ask the heap for more
    // than 2^63 bytes. The heap would refuse, but checking allocators treat
    // such a request as a fault of its own (AddressSanitizer aborts the
    // process), so it is refused here with the heap's answer: null.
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
    jlong id = 0;
    try {
        id = registerBuffer(block, static_cast<std::uint64_t>(byteCount));
    } catch (...) {
        // Out of memory for the record: nobody could ever free this block by
        // id, so hand it back now and report the allocation as refused.
        env->DeleteLocalRef(buffer);
        std::free(block);
        return nullptr;
    }
    writeIdThroughJava(env, buffer, id);
    return buffer;
}

}  // namespace pnx::buffers
