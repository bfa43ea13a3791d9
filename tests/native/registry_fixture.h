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

    std::vector<std::int64_t> issued_;
};

}  // namespace pnx::testing
