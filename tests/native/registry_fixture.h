// SPDX-License-Identifier: Apache-2.0
// Shared by the tests that run in one process with the registry: each test
// starts from an empty registry and leaves it empty again.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "buffers/buffer_registry.h"

namespace pnx::testing {

struct WalkedRecord {
    std::int64_t id;
    void* address;
    std::uint64_t size;
    bool operator==(const WalkedRecord& o) const {
        return id == o.id && address == o.address && size == o.size;
    }
};

inline std::vector<WalkedRecord> walkAll() {
    buffers::ScopedRegistryLock guard;
    std::vector<WalkedRecord> seen;
    buffers::walkBuffers([&](std::int64_t id, const buffers::BufferRecord& r) {
        seen.push_back({id, r.address, r.size});
    });
    return seen;
}

inline std::uint64_t lockedTotal() {
    buffers::ScopedRegistryLock guard;
    return buffers::totalAllocated();
}

// Totals past 4 GiB, as every way of reading the total must give them: the
// sizes are recorded sizes, and a sum kept in 32 bits would wrap.
struct LargeTotal {
    std::vector<std::uint64_t> sizes;
    std::uint64_t total;
};

inline const std::vector<LargeTotal>& largeTotals() {
    static const std::vector<LargeTotal> cases = {
        {{4294967296u}, 4294967296u},                  // one record of exactly 4 GiB
        {{4294967295u, 1}, 4294967296u},               // two that cross 4 GiB together
        {{3221225472u, 3221225472u}, 6442450944u},     // 3 GiB + 3 GiB
        {{1, 4294967303u, 1099511627776u}, 1103806595080u},
        {{4611686018427387904u, 4611686018427387903u}, 9223372036854775807u},  // the largest jlong
    };
    return cases;
}

class RegistryFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(walkAll().empty()) << "a test left records behind"; }
    void TearDown() override {
        for (std::int64_t id : issued_) buffers::releaseBuffer(id);
    }

    // Registers a real heap block, since the registry frees what it releases.
    std::int64_t add(std::uint64_t size) {
        const std::int64_t id = buffers::registerBuffer(std::malloc(size == 0 ? 1 : size), size);
        issued_.push_back(id);
        return id;
    }

    // Registers a one-byte heap block for each recorded size, however large:
    // the registry sums the recorded sizes and frees only the block's
    // address, so a total past 4 GiB needs no 4 GiB of memory.
    std::vector<std::int64_t> addRecordedAs(const std::vector<std::uint64_t>& sizes) {
        std::vector<std::int64_t> ids;
        for (std::uint64_t size : sizes) {
            ids.push_back(buffers::registerBuffer(std::malloc(1), size));
            issued_.push_back(ids.back());
        }
        return ids;
    }

    // Releases these ids, each of which must be outstanding.
    static void releaseAll(const std::vector<std::int64_t>& ids) {
        for (std::int64_t id : ids) EXPECT_TRUE(buffers::releaseBuffer(id)) << id;
    }

    std::vector<std::int64_t> issued_;
};

}  // namespace pnx::testing
