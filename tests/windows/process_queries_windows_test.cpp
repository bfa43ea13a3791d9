#include <gtest/gtest.h>

#include <windows.h>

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

TEST(ProcessQueriesWindows, ChildNamesThisProcessAsItsParent) {
    ChildProcess child("check-parent " + std::to_string(getPID()));
    ASSERT_TRUE(child.started);
    EXPECT_EQ(child.wait(), 0u);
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
