// SPDX-License-Identifier: Apache-2.0
#include "free_watch.h"

#include <atomic>
#include <cstdlib>

namespace pnx::testing {
namespace {

// One slot a block: the address watched (null when none, or once freed) and
// whether it was freed. Atomics, since free is called from every thread.
std::atomic<void*> watched[FreeWatch::kMaxBlocks];
std::atomic<bool> wasFreed[FreeWatch::kMaxBlocks];

void noteFree(void* address) {
    if (address == nullptr) return;
    for (std::size_t i = 0; i < FreeWatch::kMaxBlocks; ++i) {
        void* expected = address;
        if (watched[i].compare_exchange_strong(expected, nullptr)) {
            wasFreed[i] = true;
        }
    }
}

}  // namespace

#if defined(PNX_TEST_WRAPS_FREE)
bool FreeWatch::available() { return true; }
#else
bool FreeWatch::available() { return false; }
#endif

FreeWatch::FreeWatch(std::initializer_list<void*> blocks) : count_(blocks.size()) {
    if (count_ > kMaxBlocks) std::abort();
    std::size_t i = 0;
    for (void* block : blocks) {
        wasFreed[i] = false;
        watched[i] = block;
        ++i;
    }
}

FreeWatch::~FreeWatch() {
    for (std::size_t i = 0; i < count_; ++i) watched[i] = nullptr;
}

std::vector<bool> FreeWatch::freed() const {
    std::vector<bool> result;
    for (std::size_t i = 0; i < count_; ++i) result.push_back(wasFreed[i]);
    return result;
}

}  // namespace pnx::testing

#if defined(PNX_TEST_WRAPS_FREE)
// --wrap=free binds this program's calls to free here, and __real_free to
// the free they would have called.
extern "C" void __real_free(void* address);
extern "C" void __wrap_free(void* address) {
    pnx::testing::noteFree(address);
    __real_free(address);
}
#endif
