// SPDX-License-Identifier: Apache-2.0
// The allocation path against a fake VM, including the VM's and the heap's
// failures that a real JVM will not produce on demand.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "buffers/direct_buffers.h"
#include "buffer_cases.h"
#include "com_velmora_toolbox_parnex_nativedkorrin_FreeableDirectByteBuffer.h"
#include "fake_jni_env.h"
#include "registry_fixture.h"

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
using pnx::testing::nextId;
using pnx::testing::walkAll;
using pnx::testing::WalkedRecord;

// Whether the registry lists a record under this id.
bool listed(jlong id) {
    for (const WalkedRecord& record : walkAll()) {
        if (record.id == id) return true;
    }
    return false;
}

// The entry points of the frame, linked into this program, as a VM calls them.
pnx::testing::BufferBackend inProcess() {
    return pnx::testing::entryPointBackend(
        "InProcess", Java_com_velmora_toolbox_parnex_nativedkorrin_FreeableDirectByteBuffer_nativeAllocateDirect,
        Java_com_velmora_toolbox_parnex_nativedkorrin_FreeableDirectByteBuffer_free,
        Java_com_velmora_toolbox_parnex_nativedkorrin_FreeableDirectByteBuffer_bytesAllocated, "");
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

TEST(DirectBuffers, IdIsWrittenBeforeTheBlockIsRecorded) {
    // Ids are sequential, so another thread can guess the next one and free
    // it. Were the block recorded before putLong writes the id, that free
    // could hand it back to the heap first, and the write would land in
    // freed memory.
    FakeJniEnv vm;
    const auto backend = inProcess();
    const jlong before = backend.bytesAllocated();
    const jlong id = nextId(backend);
    bool wrote = false;
    vm.whilePutLongReturns = [&](jlong written) {
        wrote = true;
        EXPECT_EQ(written, id);
        EXPECT_FALSE(listed(written)) << "recorded while putLong ran";
        EXPECT_EQ(backend.bytesAllocated(), before);
        EXPECT_FALSE(backend.release(written)) << "the id could be freed while putLong ran";
    };
    jobject buffer = backend.allocate(vm.env(), 40);
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(wrote);
    EXPECT_EQ(FakeJniEnv::idIn(buffer), id);
    const std::vector<WalkedRecord> records = walkAll();
    EXPECT_NE(std::find(records.begin(), records.end(), WalkedRecord{id, FakeJniEnv::bufferOf(buffer)->address, 40}),
              records.end())
        << "the record names the block and its size";
    EXPECT_EQ(backend.bytesAllocated(), before + 40);
    EXPECT_TRUE(backend.release(id));
}

TEST(DirectBuffers, OutOfMemoryForTheRecordReturnsNullAndDropsTheBuffer) {
    FakeJniEnv vm;
    const std::int64_t spentId = nextId(inProcess());
    vm.whilePutLongReturns = [](jlong) { failNextNew = true; };  // hits the record's insertion
    EXPECT_EQ(allocateDirect(vm.env(), 64), nullptr);
    EXPECT_FALSE(failNextNew);
    EXPECT_EQ(vm.newDirectBufferCalls, 1);
    EXPECT_EQ(vm.putLongCalls, 1) << "the id is written before the record is made";
    EXPECT_EQ(vm.localRefsCreated, vm.localRefsDeleted) << "the unusable buffer must be released";
    EXPECT_TRUE(vm.pendingException.empty());
    EXPECT_FALSE(listed(spentId)) << "the block is not recorded";
    EXPECT_EQ(nextId(inProcess()), spentId + 2) << "the failed record's id is spent, never reused";
}

using EntryPointTotals = pnx::testing::RegistryFixture;

TEST_F(EntryPointTotals, BytesAllocatedAndMemstatsGiveTotalsPastFourGiB) {
    for (const auto& c : pnx::testing::largeTotals()) {
        const auto ids = addRecordedAs(c.sizes);
        const auto expected = static_cast<jlong>(c.total);
        EXPECT_EQ(Java_com_velmora_toolbox_parnex_nativedkorrin_FreeableDirectByteBuffer_bytesAllocated(nullptr, nullptr),
                  expected);
        ::testing::internal::CaptureStdout();
        const jlong reported =
            Java_com_velmora_toolbox_parnex_nativedkorrin_FreeableDirectByteBuffer_memstats(nullptr, nullptr);
        const std::string text = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(reported, expected);
        EXPECT_EQ(text.rfind("Total allocation: " + std::to_string(c.total) + "\n", 0), 0u) << text;
        releaseAll(ids);
    }
}

}  // namespace
}  // namespace pnx::buffers
