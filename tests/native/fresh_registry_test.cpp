// SPDX-License-Identifier: Apache-2.0
// Runs alone in its own process, so the registry here is as the library
// finds it at load: no records and no id issued yet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "buffers/buffer_registry.h"

namespace pnx::buffers {
namespace {

TEST(FreshRegistry, IssuesOneTwoThreeThenFourAfterARelease) {
    {
        ScopedRegistryLock guard;
        EXPECT_EQ(totalAllocated(), 0u);
    }
    EXPECT_EQ(registerBuffer(std::malloc(10), 10), 1);
    EXPECT_EQ(registerBuffer(std::malloc(20), 20), 2);
    EXPECT_EQ(registerBuffer(std::malloc(30), 30), 3);
    EXPECT_TRUE(releaseBuffer(2));
    EXPECT_EQ(registerBuffer(std::malloc(40), 40), 4);

    std::vector<std::int64_t> order;
    {
        ScopedRegistryLock guard;
        walkBuffers([&](std::int64_t id, const BufferRecord&) { order.push_back(id); });
        EXPECT_EQ(totalAllocated(), 80u);
    }
    EXPECT_EQ(order, (std::vector<std::int64_t>{1, 3, 4}));
    for (std::int64_t id : order) EXPECT_TRUE(releaseBuffer(id));
}

}  // namespace
}  // namespace pnx::buffers
