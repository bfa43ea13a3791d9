// SPDX-License-Identifier: Apache-2.0
// Sees whether given heap blocks were handed to free.
//
// Where the build wraps free (PNX_TEST_WRAPS_FREE, tests/CMakeLists.txt),
// the linker sends every call to free that this program's own objects make,
// the registry's among them, through a wrapper that notes the watched
// addresses and then frees as before. The wrapper stands in front of
// whatever free the program would call (the C library's, or a sanitizer's),
// so it changes no allocation and needs no replacement allocator. A build
// that cannot wrap (Windows, where the C runtime's free is reached through
// an import) reports that it cannot watch, and the tests skip.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

namespace pnx::testing {

class FreeWatch {
public:
    // Whether this build sees the calls to free.
    static bool available();

    // Watches these blocks from now until destruction; at most kMaxBlocks.
    // Only the first free of each counts: once freed, its address may be
    // handed out again and freed for something else.
    explicit FreeWatch(std::initializer_list<void*> blocks);
    ~FreeWatch();
    FreeWatch(const FreeWatch&) = delete;
    FreeWatch& operator=(const FreeWatch&) = delete;

    // For each watched block, in the order given, whether free was called on it.
    std::vector<bool> freed() const;

    static constexpr std::size_t kMaxBlocks = 8;

private:
    std::size_t count_;
};

}  // namespace pnx::testing
