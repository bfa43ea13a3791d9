// SPDX-License-Identifier: Apache-2.0
// The allocation path against a fake VM, including the VM's and the heap's
// failures that a real JVM will not produce on demand.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <new>

#include "buffers/buffer_registry.h"
#include "buffers/direct_buffers.h"
#include "buffer_cases.h"
#include "fake_jni_env.h"

namespace {
// When set, the next global operator new in this thread throws bad_alloc.
thread_local bool failNextNew = false;
}  // namespace

// Out of line, so the compiler does not pair its malloc with inlined frees.
[[gnu::noinline]] void* operator new(std::size_t size) {
    if (failNextNew) {
        failNextNew = false;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace pnx::buffers {
namespace {

using pnx::testing::BufferCases;
using pnx::testing::FakeJniEnv;

struct Outstanding {
    std::size_t records = 0;
    std::uint64_t bytes = 0;
    std::int64_t lastId = 0;
};

Outstanding outstanding() {
    ScopedRegistryLock guard;
    Outstanding o;
    walkBuffers([&](std::int64_t id, const BufferRecord& r) {
        ++o.records;
        o.bytes += r.size;
        o.lastId = id;
    });
    return o;
}

// The id the registry will issue next, spent here on a probe record.
std::int64_t nextIdProbe() {
    const std::int64_t id = registerBuffer(nullptr, 0);
    releaseBuffer(id);
    return id + 1;
}

pnx::testing::BufferBackend inProcess() {
    return {"InProcess", allocateDirect, releaseBuffer, [] {
                ScopedRegistryLock guard;
                return static_cast<jlong>(totalAllocated());
            }};
}

INSTANTIATE_TEST_SUITE_P(InProcess, BufferCases, ::testing::Values(inProcess()));

TEST(FakeJniEnv, CallsMadeWithAnExceptionPendingFailTheTest) {
    FakeJniEnv vm;
    vm.pendingException = "java/lang/OutOfMemoryError";
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        vm.env()->FindClass("java/nio/ByteBuffer");
        // The calls the JNI allows with an exception pending pass.
        EXPECT_TRUE(vm.env()->ExceptionCheck());
        vm.env()->ExceptionOccurred();
        vm.env()->DeleteLocalRef(nullptr);
    }
    ASSERT_EQ(failures.size(), 1);
    EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("FindClass"), std::string::npos)
        << failures.GetTestPartResult(0).message();
}

TEST(DirectBuffers, OutOfMemoryForTheRecordReturnsNullAndDropsTheBuffer) {
    FakeJniEnv vm;
    const std::int64_t spentId = nextIdProbe();
    vm.afterNewDirectBuffer = [] { failNextNew = true; };  // hits the record's insertion
    EXPECT_EQ(allocateDirect(vm.env(), 64), nullptr);
    EXPECT_FALSE(failNextNew);
    EXPECT_EQ(vm.newDirectBufferCalls, 1);
    EXPECT_EQ(vm.putLongCalls, 0);
    EXPECT_EQ(vm.localRefsCreated, vm.localRefsDeleted) << "the unusable buffer must be released";
    EXPECT_TRUE(vm.pendingException.empty());
    EXPECT_EQ(outstanding().records, 0u);
    EXPECT_EQ(nextIdProbe(), spentId + 2) << "the failed record's id is spent, never reused";
}

}  // namespace
}  // namespace pnx::buffers
