// The allocation path against a fake VM, including the VM's and the heap's
// failures that a real JVM will not produce on demand.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <new>

#include "buffers/buffer_registry.h"
#include "buffers/direct_buffers.h"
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

using pnx::testing::FakeBuffer;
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

std::int64_t bigEndianAt(const void* address) {
    const auto* b = static_cast<const unsigned char*>(address);
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | b[i];
    return static_cast<std::int64_t>(v);
}

// The id the registry will issue next, spent here on a probe record.
std::int64_t nextIdProbe() {
    const std::int64_t id = registerBuffer(nullptr, 0);
    releaseBuffer(id);
    return id + 1;
}

TEST(DirectBuffers, NewBufferHoldsItsIdBigEndianAndIsRecorded) {
    FakeJniEnv vm;
    const std::int64_t expectedId = nextIdProbe();
    jobject buffer = allocateDirect(vm.env(), 16);
    ASSERT_NE(buffer, nullptr);
    FakeBuffer* fb = FakeJniEnv::bufferOf(buffer);
    EXPECT_EQ(fb->capacity, 16);
    EXPECT_EQ(fb->position, 8);
    EXPECT_EQ(bigEndianAt(fb->address), expectedId);
    EXPECT_TRUE(vm.pendingException.empty());
    EXPECT_EQ(vm.lastClassName, "java/nio/ByteBuffer");
    EXPECT_EQ(vm.findClassCalls, 1);
    EXPECT_EQ(vm.getMethodIdCalls, 1);
    EXPECT_EQ(vm.putLongCalls, 1);
    EXPECT_EQ(vm.localRefsCreated - vm.localRefsDeleted, 1) << "only the returned buffer may stay";

    const Outstanding o = outstanding();
    EXPECT_EQ(o.records, 1u);
    EXPECT_EQ(o.bytes, 16u);
    EXPECT_EQ(o.lastId, expectedId);
    EXPECT_TRUE(releaseBuffer(expectedId));
}

TEST(DirectBuffers, LookupsAreMadeAfreshForEveryAllocation) {
    FakeJniEnv vm;
    jobject a = allocateDirect(vm.env(), 8);
    jobject b = allocateDirect(vm.env(), 8);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(vm.findClassCalls, 2);
    EXPECT_EQ(vm.getMethodIdCalls, 2);
    EXPECT_TRUE(releaseBuffer(bigEndianAt(FakeJniEnv::bufferOf(a)->address)));
    EXPECT_TRUE(releaseBuffer(bigEndianAt(FakeJniEnv::bufferOf(b)->address)));
}

TEST(DirectBuffers, NegativeSizeAsksTheVmNothingAndSpendsNoId) {
    for (jint size : {-1, -8, INT_MIN}) {
        FakeJniEnv vm;
        const std::int64_t expectedId = nextIdProbe();
        EXPECT_EQ(allocateDirect(vm.env(), size), nullptr) << size;
        EXPECT_EQ(vm.newDirectBufferCalls + vm.findClassCalls + vm.putLongCalls, 0) << size;
        EXPECT_EQ(outstanding().records, 0u) << size;
        EXPECT_EQ(nextIdProbe(), expectedId + 1) << "the probe took the id; none was spent";
    }
}

TEST(DirectBuffers, SizesBelowEightLeaveOverflowPendingAndStayRecorded) {
    for (jint size = 0; size < 8; ++size) {
        FakeJniEnv vm;
        const std::int64_t expectedId = nextIdProbe();
        jobject buffer = allocateDirect(vm.env(), size);
        EXPECT_NE(buffer, nullptr) << size;
        EXPECT_EQ(vm.pendingException, "java/nio/BufferOverflowException") << size;
        const Outstanding o = outstanding();
        EXPECT_EQ(o.records, 1u) << size;
        EXPECT_EQ(o.bytes, static_cast<std::uint64_t>(size));
        EXPECT_EQ(o.lastId, expectedId);
        EXPECT_TRUE(releaseBuffer(expectedId));
    }
}

TEST(DirectBuffers, NoBufferFromTheVmReturnsTheBlockAndRecordsNothing) {
    FakeJniEnv vm;
    vm.refuseDirectBuffers = true;
    const std::int64_t expectedId = nextIdProbe();
    EXPECT_EQ(allocateDirect(vm.env(), 64), nullptr);
    EXPECT_EQ(vm.putLongCalls, 0);
    EXPECT_EQ(vm.findClassCalls, 0);
    EXPECT_EQ(vm.pendingException, "java/lang/OutOfMemoryError") << "the VM's error stays pending";
    EXPECT_EQ(outstanding().records, 0u);
    EXPECT_EQ(nextIdProbe(), expectedId + 1);
}

TEST(DirectBuffers, FailedClassLookupKeepsTheRecordAndTheVmError) {
    FakeJniEnv vm;
    vm.failFindClass = true;
    const std::int64_t expectedId = nextIdProbe();
    EXPECT_NE(allocateDirect(vm.env(), 32), nullptr);
    EXPECT_EQ(vm.putLongCalls, 0);
    EXPECT_EQ(vm.pendingException, "java/lang/NoClassDefFoundError");
    EXPECT_EQ(outstanding().lastId, expectedId);
    EXPECT_TRUE(releaseBuffer(expectedId));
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
