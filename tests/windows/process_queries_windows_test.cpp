// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>

#include "child_process.h"
#include "process/process_queries.h"

namespace pnx::process {
namespace {

using pnx::testing::ChildProcess;

TEST(ProcessQueriesWindows, OwnProcessIsAlive) {
    EXPECT_EQ(getPID(), static_cast<std::int32_t>(GetCurrentProcessId()));
    EXPECT_TRUE(isPIDAlive(getPID()));
}

TEST(ProcessQueriesWindows, InvalidIdsAreNotAlive) {
    for (std::int32_t pid : {0, -1}) {
        EXPECT_FALSE(isPIDAlive(pid)) << pid;
    }
}

TEST(ProcessQueriesWindows, IdsThatDifferOnlyInTheLowTwoBitsAreNotThisProcess) {
    // Process ids are multiples of 4; OpenProcess ignores the low two bits.
    const std::int32_t self = getPID();
    ASSERT_EQ(self % 4, 0);
    for (std::int32_t pid : {self + 1, self + 2, self + 3}) {
        EXPECT_FALSE(isPIDAlive(pid)) << pid;
    }
}

TEST(ProcessQueriesWindows, LiveChildAnswersOnlyToItsExactId) {
    // Another process than the caller, alive throughout: held suspended, it
    // never runs, until it is terminated. A request for id + 1 opens it too,
    // and must still not count as alive.
    ChildProcess child("exit 0", CREATE_SUSPENDED);
    ASSERT_TRUE(child.started);
    const auto id = static_cast<std::int32_t>(child.info.dwProcessId);
    EXPECT_EQ(id % 4, 0);
    const struct Case {
        std::int32_t offset;
        bool alive;
    } cases[] = {{0, true}, {1, false}, {2, false}, {3, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(isPIDAlive(id + c.offset), c.alive) << id << " + " << c.offset;
    }
    EXPECT_TRUE(TerminateProcess(child.info.hProcess, 7));
    EXPECT_EQ(child.wait(), 7u);
    for (const Case& c : cases) {
        EXPECT_FALSE(isPIDAlive(id + c.offset)) << "terminated: " << id << " + " << c.offset;
    }
}

TEST(ProcessQueriesWindows, ChildNamesThisProcessAsItsParent) {
    ChildProcess child("check-parent " + std::to_string(getPID()));
    ASSERT_TRUE(child.started);
    EXPECT_EQ(child.wait(), 0u);
}

TEST(ProcessQueriesWindows, RecordedParentCreatedAfterThisProcessIsAStranger) {
    struct Case {
        std::uint64_t parentCreated;
        std::uint64_t selfCreated;
        std::int32_t expected;
    } cases[] = {
        {100, 200, 42},           // the real parent, created first
        {200, 200, 42},           // created in the same clock tick
        {201, 200, -1},           // the id was given to a later process
        {UINT64_MAX, 0, -1},
        {0, UINT64_MAX, 42},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parentUnlessCreatedLater(42, c.parentCreated, c.selfCreated), c.expected)
            << c.parentCreated << " vs " << c.selfCreated;
    }
}

TEST(ProcessQueriesWindows, ExitedChildIsNotAliveWhateverItsExitCode) {
    // 259 is STILL_ACTIVE: an exit code alone cannot tell this child is gone.
    for (int code : {0, 259}) {
        ChildProcess child("exit " + std::to_string(code));
        ASSERT_TRUE(child.started);
        EXPECT_EQ(child.wait(), static_cast<DWORD>(code));
        EXPECT_FALSE(isPIDAlive(static_cast<std::int32_t>(child.info.dwProcessId))) << code;
    }
}

}  // namespace
}  // namespace pnx::process
