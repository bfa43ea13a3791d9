// SPDX-License-Identifier: Apache-2.0
#include "fake_jni_env.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>

namespace pnx::testing {

// Stands in for a VM by filling a private JNI function table and pointing the inherited functions
// member at it, so calls made through the JNIEnv wrappers land in the static callbacks. Each
// callback gets its object back through self, counts the call and reports failure by setting
// pendingException, which then fails every later call except the three that skip the check.
// Handles are plain addresses: a jobject points at a FakeBuffer, while the class, method and
// throwable handles point at placeholder members. Table slots not set here stay null.
FakeJniEnv::FakeJniEnv() {
    table_.NewDirectByteBuffer = &newDirectByteBuffer;
    table_.FindClass = &findClass;
    table_.GetMethodID = &getMethodId;
    // The variadic CallObjectMethod wrapper in jni.h forwards to the V slot, so this one entry
    // serves it.
    table_.CallObjectMethodV = &callObjectMethodV;
    table_.DeleteLocalRef = &deleteLocalRef;
    table_.ExceptionCheck = &exceptionCheck;
    table_.ExceptionOccurred = &exceptionOccurred;
    functions = &table_;
}

// Valid only for a pointer obtained from env(), because the cast assumes the JNIEnv is the base
// part of a FakeJniEnv.
FakeJniEnv& FakeJniEnv::self(JNIEnv* env) { return *static_cast<FakeJniEnv*>(env); }

jlong FakeJniEnv::idIn(jobject buffer) {
    const auto* bytes = static_cast<const unsigned char*>(bufferOf(buffer)->address);
    std::uint64_t value = 0;
    // Earlier bytes move up as later ones arrive: a buffer ending in 01 02 after six zeros gives
    // 258. The block must still be allocated and hold at least 8 bytes.
    for (int i = 0; i < 8; ++i) value = (value << 8) | bytes[i];
    return static_cast<jlong>(value);
}

// Callers return null on true, before they touch a counter, so a rejected call leaves both the
// counts and the first exception as they were.
bool FakeJniEnv::calledWithExceptionPending(const char* function) {
    if (pendingException.empty()) {
        return false;
    }
    ADD_FAILURE() << function << " called with " << pendingException << " pending";
    return true;
}

jboolean JNICALL FakeJniEnv::exceptionCheck(JNIEnv* env) {
    return self(env).pendingException.empty() ? JNI_FALSE : JNI_TRUE;
}

jthrowable JNICALL FakeJniEnv::exceptionOccurred(JNIEnv* env) {
    FakeJniEnv& fake = self(env);
    return fake.pendingException.empty() ? nullptr : reinterpret_cast<jthrowable>(&fake.pendingThrowable_);
}

jobject JNICALL FakeJniEnv::newDirectByteBuffer(JNIEnv* env, void* address, jlong capacity) {
    FakeJniEnv& fake = self(env);
    if (fake.calledWithExceptionPending("NewDirectByteBuffer")) return nullptr;
    // Counted before the refusal, so a refused attempt shows up as well.
    ++fake.newDirectBufferCalls;
    if (fake.refuseDirectBuffers) {
        fake.pendingException = "java/lang/OutOfMemoryError";
        return nullptr;
    }
    // Each FakeBuffer has its own heap allocation, so handles stay valid when the vector grows.
    // The fake does not own the memory at address.
    fake.buffers_.push_back(std::make_unique<FakeBuffer>(FakeBuffer{address, capacity}));
    ++fake.localRefsCreated;
    return reinterpret_cast<jobject>(fake.buffers_.back().get());
}

jclass JNICALL FakeJniEnv::findClass(JNIEnv* env, const char* name) {
    FakeJniEnv& fake = self(env);
    if (fake.calledWithExceptionPending("FindClass")) return nullptr;
    ++fake.findClassCalls;
    fake.lastClassName = name;
    if (fake.failFindClass || fake.lastClassName != "java/nio/ByteBuffer") {
        fake.pendingException = "java/lang/NoClassDefFoundError";
        return nullptr;
    }
    ++fake.localRefsCreated;
    return reinterpret_cast<jclass>(&fake.byteBufferClass_);
}

jmethodID JNICALL FakeJniEnv::getMethodId(JNIEnv* env, jclass cls, const char* name, const char* sig) {
    FakeJniEnv& fake = self(env);
    if (fake.calledWithExceptionPending("GetMethodID")) return nullptr;
    ++fake.getMethodIdCalls;
    if (cls != reinterpret_cast<jclass>(&fake.byteBufferClass_) || std::strcmp(name, "putLong") != 0 ||
        std::strcmp(sig, "(J)Ljava/nio/ByteBuffer;") != 0) {
        fake.pendingException = "java/lang/NoSuchMethodError";
        return nullptr;
    }
    return reinterpret_cast<jmethodID>(&fake.putLongMethod_);
}

jobject JNICALL FakeJniEnv::callObjectMethodV(JNIEnv* env, jobject obj, jmethodID method, va_list args) {
    FakeJniEnv& fake = self(env);
    if (fake.calledWithExceptionPending("CallObjectMethod")) return nullptr;
    if (method != reinterpret_cast<jmethodID>(&fake.putLongMethod_)) {
        fake.pendingException = "java/lang/IllegalArgumentException";
        return nullptr;
    }
    ++fake.putLongCalls;
    const jlong value = va_arg(args, jlong);
    FakeBuffer* buffer = bufferOf(obj);
    // Capacity 8 at position 0 just fits; capacity 7, or a second putLong into 8 bytes, overflows
    // and writes nothing.
    if (buffer->capacity - buffer->position < 8) {
        fake.pendingException = "java/nio/BufferOverflowException";
        return nullptr;
    }
    auto* bytes = static_cast<unsigned char*>(buffer->address) + buffer->position;
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(value) >> (56 - 8 * i));
    }
    buffer->position += 8;
    // The returned buffer counts as a new local reference although the pointer is the same, so the
    // caller has two references to delete.
    ++fake.localRefsCreated;
    if (fake.whilePutLongReturns) fake.whilePutLongReturns(value);
    return obj;
}

// Only counts, ignoring which reference is passed; tests compare the total with localRefsCreated.
void JNICALL FakeJniEnv::deleteLocalRef(JNIEnv* env, jobject) { ++self(env).localRefsDeleted; }

}  // namespace pnx::testing
