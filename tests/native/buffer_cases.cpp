// SPDX-License-Identifier: Apache-2.0
#include "buffer_cases.h"

#include <atomic>
#include <climits>
#include <thread>
#include <vector>

#include "fake_jni_env.h"

namespace pnx::testing {

jlong nextId(const BufferBackend& backend) {
    FakeJniEnv vm;
    const jlong id = FakeJniEnv::idIn(backend.allocate(vm.env(), 8));
    EXPECT_TRUE(backend.release(id));
    return id + 1;
}

BufferBackend entryPointBackend(const std::string& name, AllocateEntry allocate, FreeEntry release, CountEntry count,
                                const std::string& missing) {
    if (allocate == nullptr || release == nullptr || count == nullptr) {
        return {name + "NotFound",
                [missing](JNIEnv*, jint) -> jobject {
                    ADD_FAILURE() << missing;
                    return nullptr;
                },
                [](jlong) { return false; }, [] { return jlong{-1}; }};
    }
    return {name, [allocate](JNIEnv* env, jint size) { return allocate(env, nullptr, size); },
            [release](jlong id) { return release(nullptr, nullptr, id) == JNI_TRUE; },
            [count] { return count(nullptr, nullptr); }};
}

namespace {

TEST_P(BufferCases, NewBufferHoldsItsIdBigEndianAndIsFreedOnce) {
    const BufferBackend& backend = GetParam();
    FakeJniEnv vm;
    const jlong before = backend.bytesAllocated();
    const jlong expectedId = nextId(backend);
    jobject buffer = backend.allocate(vm.env(), 16);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(FakeJniEnv::bufferOf(buffer)->capacity, 16);
    EXPECT_EQ(FakeJniEnv::bufferOf(buffer)->position, 8);
    EXPECT_EQ(FakeJniEnv::idIn(buffer), expectedId);
    EXPECT_TRUE(vm.pendingException.empty());
    EXPECT_EQ(vm.lastClassName, "java/nio/ByteBuffer");
    EXPECT_EQ(vm.localRefsCreated - vm.localRefsDeleted, 1) << "only the returned buffer may stay";
    EXPECT_EQ(backend.bytesAllocated(), before + 16);

    EXPECT_TRUE(backend.release(expectedId));
    EXPECT_FALSE(backend.release(expectedId)) << "a second free of the same id";
    EXPECT_EQ(backend.bytesAllocated(), before);
    for (jlong never : {jlong{0}, jlong{-5}, jlong{LLONG_MIN}, jlong{LLONG_MAX}}) EXPECT_FALSE(backend.release(never)) << never;
}

TEST_P(BufferCases, LookupsAreMadeAfreshForEveryAllocation) {
    const BufferBackend& backend = GetParam();
    FakeJniEnv vm;
    jobject a = backend.allocate(vm.env(), 8);
    jobject b = backend.allocate(vm.env(), 8);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(vm.findClassCalls, 2);
    EXPECT_EQ(vm.getMethodIdCalls, 2);
    EXPECT_EQ(vm.putLongCalls, 2);
    EXPECT_TRUE(backend.release(FakeJniEnv::idIn(a)));
    EXPECT_TRUE(backend.release(FakeJniEnv::idIn(b)));
}

TEST_P(BufferCases, NegativeSizeAsksTheVmNothingAndSpendsNoId) {
    const BufferBackend& backend = GetParam();
    for (jint size : {-1, -8, INT_MIN}) {
        FakeJniEnv vm;
        const jlong before = backend.bytesAllocated();
        const jlong expectedId = nextId(backend);
        EXPECT_EQ(backend.allocate(vm.env(), size), nullptr) << size;
        EXPECT_EQ(vm.newDirectBufferCalls + vm.findClassCalls + vm.getMethodIdCalls + vm.putLongCalls, 0) << size;
        EXPECT_TRUE(vm.pendingException.empty()) << size;
        EXPECT_EQ(backend.bytesAllocated(), before) << size;
        EXPECT_EQ(nextId(backend), expectedId + 1) << "the probe took the id; none was spent";
    }
}

TEST_P(BufferCases, SizesBelowEightLeaveOverflowPendingAndStayRecorded) {
    const BufferBackend& backend = GetParam();
    for (jint size = 0; size < 8; ++size) {
        FakeJniEnv vm;
        const jlong before = backend.bytesAllocated();
        const jlong expectedId = nextId(backend);
        EXPECT_NE(backend.allocate(vm.env(), size), nullptr) << size;
        EXPECT_EQ(vm.pendingException, "java/nio/BufferOverflowException") << size;
        EXPECT_EQ(backend.bytesAllocated(), before + size) << size;
        EXPECT_TRUE(backend.release(expectedId)) << size;
        EXPECT_EQ(backend.bytesAllocated(), before) << size;
    }
}

TEST_P(BufferCases, NoBufferFromTheVmReturnsTheBlockAndRecordsNothing) {
    const BufferBackend& backend = GetParam();
    FakeJniEnv vm;
    vm.refuseDirectBuffers = true;
    const jlong before = backend.bytesAllocated();
    const jlong expectedId = nextId(backend);
    EXPECT_EQ(backend.allocate(vm.env(), 64), nullptr);
    EXPECT_EQ(vm.findClassCalls + vm.getMethodIdCalls + vm.putLongCalls, 0);
    EXPECT_EQ(vm.pendingException, "java/lang/OutOfMemoryError") << "the VM's error stays pending";
    EXPECT_EQ(backend.bytesAllocated(), before);
    EXPECT_EQ(nextId(backend), expectedId + 1) << "no id was spent";
}

TEST_P(BufferCases, FailedClassLookupKeepsTheRecordAndTheVmError) {
    const BufferBackend& backend = GetParam();
    FakeJniEnv vm;
    vm.failFindClass = true;
    const jlong before = backend.bytesAllocated();
    const jlong expectedId = nextId(backend);
    EXPECT_NE(backend.allocate(vm.env(), 32), nullptr);
    EXPECT_EQ(vm.getMethodIdCalls + vm.putLongCalls, 0);
    EXPECT_EQ(vm.pendingException, "java/lang/NoClassDefFoundError");
    EXPECT_EQ(backend.bytesAllocated(), before + 32);
    EXPECT_TRUE(backend.release(expectedId));
}

// bytesAllocated must read the registry under its lock while other threads
// allocate and free; under the thread sanitizer (the tsan preset) a read made
// without it is reported. Every total read is one the registry really had:
// each writer holds one block of 64 bytes at most.
TEST_P(BufferCases, BytesAllocatedIsReadWholeWhileOtherThreadsAllocateAndFree) {
    const BufferBackend& backend = GetParam();
    constexpr int kWriters = 4, kReaders = 2, kRounds = 2000;
    constexpr jlong kSize = 64;
    const jlong before = backend.bytesAllocated();
    std::atomic<int> failures{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers, readers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&] {
            FakeJniEnv vm;  // one JNIEnv per thread, as a VM gives them
            for (int i = 0; i < kRounds; ++i) {
                jobject buffer = backend.allocate(vm.env(), kSize);
                if (buffer == nullptr || !backend.release(FakeJniEnv::idIn(buffer))) ++failures;
            }
        });
    }
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&] {
            do {
                const jlong extra = backend.bytesAllocated() - before;
                if (extra < 0 || extra > kWriters * kSize || extra % kSize != 0) ++failures;
            } while (!stop);
        });
    }
    for (auto& writer : writers) writer.join();
    stop = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(backend.bytesAllocated(), before);
}

}  // namespace
}  // namespace pnx::testing
