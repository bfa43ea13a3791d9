// SPDX-License-Identifier: Apache-2.0
// The pure decisions of the Windows process queries, as tables that every
// build runs, the Linux one included: the Windows calls around them run only
// under Wine (tests/windows/process_queries_windows_test.cpp), but a wrong
// comparison here is caught on any machine.
#include <gtest/gtest.h>

#include <cstdint>

#include "process/process_queries.h"

namespace pnx::process {
namespace {

TEST(ProcessDecisions, RecordedParentCreatedLaterThanThisProcessIsNoParent) {
    // Windows keeps the dead parent's id, and a later process can take it.
    struct Case {
        std::int32_t parentId;
        std::uint64_t parentCreated;
        std::uint64_t selfCreated;
        std::int32_t expected;
    } cases[] = {
        {42, 100, 200, 42},            // earlier: the real parent
        {42, 199, 200, 42},            // one tick earlier
        {42, 200, 200, 42},            // equal ticks: parent and child started at once
        {42, 201, 200, -1},            // one tick later: a stranger under the reused id
        {7, 300, 200, -1},             // later, another id: -1, not the id
        {7, 0, 0, 7},                  // equal at the clock's start
        {42, UINT64_MAX, UINT64_MAX, 42},
        {42, UINT64_MAX, 0, -1},       // unsigned: no tick reads as negative
        {42, 0, UINT64_MAX, 42},
        {42, 1ull << 63, (1ull << 63) - 1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parentUnlessCreatedLater(c.parentId, c.parentCreated, c.selfCreated), c.expected)
            << "parent " << c.parentId << " created at " << c.parentCreated << ", this process at "
            << c.selfCreated;
    }
}

TEST(ProcessDecisions, OnlyTheProcessWithExactlyTheIdAskedForCounts) {
    // Windows opens process 676 for 677, 678 and 679: the id that the opened
    // process reports must be the one asked for, to its last two bits.
    struct Case {
        std::uint32_t openedId;
        std::int32_t pid;
        bool expected;
    } cases[] = {
        {676, 676, true},
        {676, 677, false},
        {676, 678, false},
        {676, 679, false},
        {680, 676, false},           // another multiple of 4
        {4, 4, true},
        {0, 4, false},               // Windows could not tell the opened process's id
        {0x7ffffffc, 0x7ffffffc, true},
        {0x7ffffffc, 0x7fffffff, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isTheProcessAskedFor(c.openedId, c.pid), c.expected)
            << "opened " << c.openedId << " for " << c.pid;
    }
}

}  // namespace
}  // namespace pnx::process
