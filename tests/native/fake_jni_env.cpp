#include "fake_jni_env.h"

#include <cstdarg>
#include <cstring>

namespace pnx::testing {

FakeJniEnv::FakeJniEnv() {
    table_.NewDirectByteBuffer = &newDirectByteBuffer;
    table_.FindClass = &findClass;
    table_.GetMethodID = &getMethodId;
    table_.CallObjectMethodV = &callObjectMethodV;
    table_.DeleteLocalRef = &deleteLocalRef;
    functions = &table_;
}

FakeJniEnv& FakeJniEnv::self(JNIEnv* env) { return *static_cast<FakeJniEnv*>(env); }

jobject JNICALL FakeJniEnv::newDirectByteBuffer(JNIEnv* env, void* address, jlong capacity) {
    FakeJniEnv& fake = self(env);
    ++fake.newDirectBufferCalls;
    if (fake.refuseDirectBuffers) {
        fake.pendingException = "java/lang/OutOfMemoryError";
        return nullptr;
    }
    fake.buffers_.push_back(std::make_unique<FakeBuffer>(FakeBuffer{address, capacity}));
    ++fake.localRefsCreated;
    if (fake.afterNewDirectBuffer != nullptr) fake.afterNewDirectBuffer();
    return reinterpret_cast<jobject>(fake.buffers_.back().get());
}

jclass JNICALL FakeJniEnv::findClass(JNIEnv* env, const char* name) {
    FakeJniEnv& fake = self(env);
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
    if (method != reinterpret_cast<jmethodID>(&fake.putLongMethod_)) {
        fake.pendingException = "java/lang/IllegalArgumentException";
        return nullptr;
    }
    ++fake.putLongCalls;
    const jlong value = va_arg(args, jlong);
    FakeBuffer* buffer = bufferOf(obj);
    if (buffer->capacity - buffer->position < 8) {
        fake.pendingException = "java/nio/BufferOverflowException";
        return nullptr;
    }
    auto* bytes = static_cast<unsigned char*>(buffer->address) + buffer->position;
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(value) >> (56 - 8 * i));
    }
    buffer->position += 8;
    ++fake.localRefsCreated;
    return obj;
}

void JNICALL FakeJniEnv::deleteLocalRef(JNIEnv* env, jobject) { ++self(env).localRefsDeleted; }

}  // namespace pnx::testing
