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
    // A block left unrecorded could never be freed by its id: where the
    // registry fails, it goes back to the heap, the buffer over it is
    // dropped, and the allocation is refused.
    const auto refuse = [&]() -> jobject {
        env->DeleteLocalRef(buffer);
        std::free(block);
        return nullptr;
    };
    // The id is written before the block is recorded: until then no free of
    // that id, which another thread can guess, can hand the block back to
    // the heap while the id is still to be written into it.
    jlong id = 0;
    try {
        id = takeBufferId();
    } catch (...) {
        return refuse();  // the lock could not be taken
    }
    writeIdThroughJava(env, buffer, id);
    try {
        recordBuffer(id, block, static_cast<std::uint64_t>(byteCount));
    } catch (...) {
        return refuse();  // out of memory for the record, or the lock could not be taken
    }
    return buffer;
}

}  // namespace pnx::buffers
