// SPDX-License-Identifier: Apache-2.0
// The registry without a VM. Every test leaves the registry as it found it
// (empty), so the tests can share one process in any order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "buffers/buffer_registry.h"
#include "free_watch.h"
#include "registry_fixture.h"

namespace pnx::buffers {
namespace {

using pnx::testing::lockedTotal;
using pnx::testing::walkAll;
using pnx::testing::WalkedRecord;
using RegistryTest = pnx::testing::RegistryFixture;

// Drives registerBuffer and releaseBuffer directly and checks the outcome through walkAll and
// lockedTotal, which take the registry lock themselves. The fixture asserts an empty registry
// before each test and afterwards releases the ids in issued_, ignoring failures, so a test may
// release some of them itself. Ids keep rising from one test to the next in a process, so
// expectations are relative to an id the test obtained, not to fixed numbers.
TEST_F(RegistryTest, IdsRiseByOneAndWalkFollowsCreationOrderAfterRelease) {
    const std::int64_t first = add(1);
    const std::int64_t second = add(2);
    const std::int64_t third = add(3);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(third, first + 2);

    EXPECT_TRUE(releaseBuffer(second));
    const std::int64_t fourth = add(4);
    EXPECT_EQ(fourth, first + 3) << "a released id must never be issued again";

    std::vector<std::int64_t> order;
    for (const auto& r : walkAll()) order.push_back(r.id);
    EXPECT_EQ(order, (std::vector<std::int64_t>{first, third, fourth}));
}

TEST_F(RegistryTest, WalkReportsAddressAndSizeAsRegistered) {
    void* block = std::malloc(24);
    const std::int64_t id = registerBuffer(block, 24);
    // Registered without add, so the id has to be noted here for TearDown to release the block.
    issued_.push_back(id);
    EXPECT_EQ(walkAll(), (std::vector<WalkedRecord>{{id, block, 24}}));
}

TEST_F(RegistryTest, SecondReleaseOfSameIdFails) {
    const std::int64_t id = add(8);
    EXPECT_TRUE(releaseBuffer(id));
    EXPECT_FALSE(releaseBuffer(id));
    EXPECT_TRUE(walkAll().empty());
}

TEST_F(RegistryTest, ReleaseReturnsExactlyItsOwnBlockToTheHeap) {
    // The registry owns the blocks it records: a release that dropped the
    // record but kept the block would leak it, and nothing else could ever
    // free it. Seen here through the calls to free (free_watch.h).
    if (!pnx::testing::FreeWatch::available()) {
        GTEST_SKIP() << "this build cannot see the calls to free";
    }
    const std::int64_t ids[] = {add(16), add(32), add(48)};
    std::vector<void*> blocks;
    for (const auto& r : walkAll()) blocks.push_back(r.address);
    ASSERT_EQ(blocks.size(), 3u);
    pnx::testing::FreeWatch watch{blocks[0], blocks[1], blocks[2]};
    const struct Step {
        std::int64_t id;
        bool released;
        std::vector<bool> freed;  // of the three blocks, after the step
    } steps[] = {
        {ids[2] + 1, false, {false, false, false}},  // never issued: nothing is freed
        {ids[1], true, {false, true, false}},        // the middle one, and only it
        {ids[1], false, {false, true, false}},       // a second release frees nothing more
        {ids[0], true, {true, true, false}},
        {ids[2], true, {true, true, true}},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(releaseBuffer(step.id), step.released) << step.id;
        EXPECT_EQ(watch.freed(), step.freed) << "after releasing " << step.id;
    }
}

TEST_F(RegistryTest, ReleaseOfIdsNeverIssuedFailsAndChangesNothing) {
    const std::int64_t live = add(5);
    // Besides zero, negatives and the extremes, live + 1 is the id that would be issued next,
    // which must not be releasable early.
    const std::int64_t bad[] = {0, -1, -5, INT64_MIN, live + 1, INT64_MAX};
    for (std::int64_t id : bad) {
        EXPECT_FALSE(releaseBuffer(id)) << id;
    }
    EXPECT_EQ(walkAll().size(), 1u);
    EXPECT_EQ(lockedTotal(), 5u);
}

TEST_F(RegistryTest, TotalSumsOutstandingSizes) {
    EXPECT_EQ(lockedTotal(), 0u);
    const std::int64_t ten = add(10);
    add(20);
    EXPECT_EQ(lockedTotal(), 30u);
    releaseBuffer(ten);
    EXPECT_EQ(lockedTotal(), 20u);
    // add allocates one byte for size 0 but registers 0, so the total stays at 20: it sums the
    // registered sizes.
    add(0);
    EXPECT_EQ(lockedTotal(), 20u);
}

TEST_F(RegistryTest, TotalWrapsInUnsignedArithmetic) {
    // The sizes are byte counts, not block lengths; nothing is dereferenced.
    issued_.push_back(registerBuffer(nullptr, UINT64_MAX));
    // UINT64_MAX + 2 is 2^64 + 1, which wraps to 1.
    issued_.push_back(registerBuffer(nullptr, 2));
    EXPECT_EQ(lockedTotal(), 1u);
}

TEST_F(RegistryTest, TotalsPastFourGiBAreSummedWhole) {
    for (const auto& c : pnx::testing::largeTotals()) {
        const auto ids = addRecordedAs(c.sizes);
        EXPECT_EQ(lockedTotal(), c.total);
        releaseAll(ids);
        EXPECT_EQ(lockedTotal(), 0u);
    }
}

TEST_F(RegistryTest, ConcurrentRegistrationsAndReleasesLoseNothing) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 2000;
    // Sized before the threads start, so the outer vector never reallocates and each thread
    // appends only to its own element without a lock.
    std::vector<std::vector<std::int64_t>> idsByThread(kThreads);
    std::atomic<int> failedReleases{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            auto& mine = idsByThread[t];
            for (int i = 0; i < kPerThread; ++i) {
                // At odd i the previous block goes, so indexes 0, 2, up to 1998 are released: 1000
                // per thread, with 1000 left.
                mine.push_back(registerBuffer(std::malloc(16), 16));
                // Release every other block at once, the rest after the join.
                if (i % 2 == 1 && !releaseBuffer(mine[i - 1])) ++failedReleases;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failedReleases.load(), 0);

    std::vector<std::int64_t> all;
    for (const auto& mine : idsByThread) {
        // A thread's own ids must rise, but may have gaps where other threads registered in
        // between.
        EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
        all.insert(all.end(), mine.begin(), mine.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "an id was issued twice";
    // With duplicates ruled out above, a span of exactly 16000 ids leaves no room for a gap.
    EXPECT_EQ(all.back() - all.front() + 1, kThreads * kPerThread) << "ids are not contiguous";

    const auto outstanding = walkAll();
    EXPECT_EQ(outstanding.size(), static_cast<std::size_t>(kThreads * kPerThread / 2));
    // 8000 blocks of 16 bytes remain, 128000 in total.
    EXPECT_EQ(lockedTotal(), 16u * kThreads * kPerThread / 2);
    // These ids were never put in issued_, so they must be released here or the next test's SetUp
    // would find records. The loop runs over a copy, which the releases do not alter.
    for (const auto& r : outstanding) EXPECT_TRUE(releaseBuffer(r.id));
}

}  // namespace
}  // namespace pnx::buffers
