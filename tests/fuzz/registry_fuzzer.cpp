// SPDX-License-Identifier: Apache-2.0
// Drives the registry with a sequence of operations read from the input and
// checks every answer against a plain model: the id sequence, the release
// results, the totals and the walk order. The registry lives for the whole
// fuzzing process, so the model does too; each input ends by emptying both.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "buffers/buffer_registry.h"

namespace {

using namespace pnx::buffers;

struct Model {
    std::int64_t lastId = 0;
    std::map<std::int64_t, std::uint64_t> sizes;
};
Model model;

[[noreturn]] void mismatch(const char* what, long long got, long long want) {
    std::fprintf(stderr, "registry mismatch in %s: got %lld, model says %lld\n", what, got, want);
    std::abort();
}

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::uint64_t take(std::size_t bytes) {
        std::uint64_t v = 0;
        const std::size_t n = bytes < size ? bytes : size;
        std::memcpy(&v, data, n);
        data += n;
        size -= n;
        return v;
    }
};

void release(std::int64_t id) {
    const bool expected = model.sizes.erase(id) == 1;
    const bool actual = releaseBuffer(id);
    if (actual != expected) mismatch("releaseBuffer", actual, expected);
}

void checkTotalAndWalk() {
    ScopedRegistryLock guard;
    std::uint64_t expectedTotal = 0;
    for (const auto& entry : model.sizes) expectedTotal += entry.second;
    const std::uint64_t total = totalAllocated();
    if (total != expectedTotal) mismatch("totalAllocated", static_cast<long long>(total), static_cast<long long>(expectedTotal));
    auto next = model.sizes.begin();
    walkBuffers([&](std::int64_t id, const BufferRecord& record) {
        if (next == model.sizes.end()) mismatch("walk length", id, 0);
        if (id != next->first) mismatch("walk order", id, next->first);
        if (record.size != next->second) mismatch("walk size", static_cast<long long>(record.size), static_cast<long long>(next->second));
        ++next;
    });
    if (next != model.sizes.end()) mismatch("walk length", 0, next->first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    std::vector<std::int64_t> released;
    while (in.size > 0) {
        switch (in.take(1) % 6) {
            case 0:
            case 1: {  // register; the size is any 64-bit count, the block one byte
                const std::uint64_t recordSize = in.take(1) & 1 ? in.take(8) : in.take(2);
                const std::int64_t id = registerBuffer(std::malloc(1), recordSize);
                if (id != model.lastId + 1) mismatch("registerBuffer id", id, model.lastId + 1);
                model.lastId = id;
                model.sizes[id] = recordSize;
                break;
            }
            case 2: {  // release a live record, chosen by position
                if (model.sizes.empty()) break;
                auto it = model.sizes.begin();
                std::advance(it, in.take(1) % model.sizes.size());
                released.push_back(it->first);
                release(it->first);
                break;
            }
            case 3: {  // release an id that is stale, never issued, zero or negative
                const std::uint64_t pick = in.take(1);
                std::int64_t id;
                if (pick % 4 == 0 && !released.empty()) id = released[pick % released.size()];
                else if (pick % 4 == 1) id = model.lastId + 1 + static_cast<std::int64_t>(pick);
                else id = -static_cast<std::int64_t>(in.take(8) >> 1);
                release(id);
                break;
            }
            default:
                checkTotalAndWalk();
                break;
        }
    }
    checkTotalAndWalk();
    while (!model.sizes.empty()) release(model.sizes.begin()->first);
    checkTotalAndWalk();
    return 0;
}
