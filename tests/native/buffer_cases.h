// SPDX-License-Identifier: Apache-2.0
// One table of direct-buffer cases, run against every way of reaching the
// natives: the in-process functions, and the entry points of the built
// library as a loader resolves them. Each test program instantiates
// BufferCases with its backends.
#pragma once

#include <gtest/gtest.h>
#include <jni.h>

#include <functional>
#include <ostream>
#include <string>

namespace pnx::testing {

struct BufferBackend {
    std::string name;
    std::function<jobject(JNIEnv*, jint)> allocate;
    std::function<bool(jlong)> release;
    std::function<jlong()> bytesAllocated;
};

inline std::ostream& operator<<(std::ostream& out, const BufferBackend& backend) { return out << backend.name; }

class BufferCases : public ::testing::TestWithParam<BufferBackend> {};

// The id the backend will issue next, spent here on a probe buffer.
jlong nextId(const BufferBackend& backend);

// The buffer entry points of the library, as a loader resolves them.
using AllocateEntry = jobject(JNICALL*)(JNIEnv*, jclass, jint);
using FreeEntry = jboolean(JNICALL*)(JNIEnv*, jclass, jlong);
using CountEntry = jlong(JNICALL*)(JNIEnv*, jclass);

// A backend that calls the entry points as a VM does, with no class. Where
// any of them is null, every allocation through it fails the running test,
// saying `missing`, and the other calls answer false and -1.
BufferBackend entryPointBackend(const std::string& name, AllocateEntry allocate, FreeEntry release, CountEntry count,
                                const std::string& missing);

}  // namespace pnx::testing
