// SPDX-License-Identifier: Apache-2.0
// A JNIEnv with just the functions the buffer natives call, for tests that
// run without a Java VM. Buffers are plain structs; the putLong it implements
// behaves like ByteBuffer's relative putLong on a new buffer.
//
// Like a real VM, it does not forgive a call made while an exception is
// pending: every such call fails the running test, except the few the JNI
// allows then (ExceptionCheck, ExceptionOccurred, DeleteLocalRef).
#pragma once

#include <jni.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pnx::testing {

struct FakeBuffer {
    void* address;
    jlong capacity;
    jlong position = 0;
};

// Derives from the VM's JNIEnv so that the callbacks can cast back to it.
class FakeJniEnv : public JNIEnv {
public:
    FakeJniEnv();
    FakeJniEnv(const FakeJniEnv&) = delete;
    FakeJniEnv& operator=(const FakeJniEnv&) = delete;

    JNIEnv* env() { return this; }

    // Knobs for the VM's failures.
    bool refuseDirectBuffers = false;
    bool failFindClass = false;
    // Runs inside putLong, once the id is in the buffer, before the call
    // returns to the code under test.
    std::function<void(jlong id)> whilePutLongReturns;

    // What the code under test did.
    int newDirectBufferCalls = 0;
    int findClassCalls = 0;
    int getMethodIdCalls = 0;
    int putLongCalls = 0;
    int localRefsCreated = 0;
    int localRefsDeleted = 0;
    std::string lastClassName;
    std::string pendingException;  // class name, empty when none

    static FakeBuffer* bufferOf(jobject object) { return reinterpret_cast<FakeBuffer*>(object); }
    // The id in bytes 0 to 7 of a buffer this fake made, read big-endian.
    static jlong idIn(jobject buffer);

private:
    static FakeJniEnv& self(JNIEnv* env);
    // Fails the running test if an exception is pending; true if one was.
    bool calledWithExceptionPending(const char* function);

    static jboolean JNICALL exceptionCheck(JNIEnv* env);
    static jthrowable JNICALL exceptionOccurred(JNIEnv* env);

    static jobject JNICALL newDirectByteBuffer(JNIEnv* env, void* address, jlong capacity);
    static jclass JNICALL findClass(JNIEnv* env, const char* name);
    static jmethodID JNICALL getMethodId(JNIEnv* env, jclass cls, const char* name, const char* sig);
    static jobject JNICALL callObjectMethodV(JNIEnv* env, jobject obj, jmethodID method, va_list args);
    static void JNICALL deleteLocalRef(JNIEnv* env, jobject ref);

    JNINativeInterface_ table_{};
    std::vector<std::unique_ptr<FakeBuffer>> buffers_;
    int byteBufferClass_ = 0;
    int putLongMethod_ = 0;
    int pendingThrowable_ = 0;
};

}  // namespace pnx::testing
