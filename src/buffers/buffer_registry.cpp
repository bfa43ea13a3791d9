// SPDX-License-Identifier: Apache-2.0
#include "buffer_registry.h"

#include <cstdlib>
#include <map>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace pnx::buffers {
namespace {

// The one registry. Static construction builds it before any entry point can
// run; static destruction at unload drops the records without freeing the
// blocks they name, since Java may still hold buffers over them.
//
// Every thread that registers or releases touches the lock, the counter and
// the map's header, and nothing else here: they start a cache line of their
// own and share as few lines as they fit in, so that a hand-off of the lock
// moves as little as it can between cores.
struct alignas(64) Registry {
    boost::mutex lock;
    std::int64_t lastId = 0;
    std::map<std::int64_t, BufferRecord> records;
};

Registry registry;

// How often a thread tries for a held lock before it sleeps on it. A
// contended mutex puts its waiter to sleep at once, and each hand-off then
// costs a wake-up and a context switch, far longer than the critical section
// itself; a short spin is usually enough for the holder to finish.
constexpr int kSpinAttempts = 40;

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#endif
}

// Spins on the mutex itself and returns it held, for the scoped lock to
// adopt: trying through the scoped lock would re-check its ownership state on
// every attempt, on the path that every registration and release takes.
boost::mutex& acquireRegistryMutex() {
    boost::mutex& mutex = registry.lock;
    for (int attempt = 0, pauses = 1; attempt < kSpinAttempts; ++attempt) {
        if (mutex.try_lock()) {
            return mutex;
        }
        for (int i = 0; i < pauses; ++i) {
            cpuRelax();
        }
        pauses = pauses < 16 ? pauses * 2 : pauses;
    }
    mutex.lock();
    return mutex;
}

}  // namespace

ScopedRegistryLock::ScopedRegistryLock() : lock_(acquireRegistryMutex(), boost::adopt_lock) {}

namespace {

// The two steps of a registration, each with the lock held by the caller.
std::int64_t takeIdLocked() {
    // The increment stands even if no record follows: an id is never handed
    // out twice, and a lost one is simply never used.
    return ++registry.lastId;
}

void recordLocked(std::int64_t id, void* address, std::uint64_t size) {
    // Ids are mostly recorded in the order they were taken, so the end is
    // the usual place; a wrong hint costs only a search.
    registry.records.emplace_hint(registry.records.end(), id, BufferRecord{address, size});
}

}  // namespace

std::int64_t takeBufferId() {
    ScopedRegistryLock guard;
    return takeIdLocked();
}

void recordBuffer(std::int64_t id, void* address, std::uint64_t size) {
    ScopedRegistryLock guard;
    recordLocked(id, address, size);
}

std::int64_t registerBuffer(void* address, std::uint64_t size) {
    ScopedRegistryLock guard;
    const std::int64_t id = takeIdLocked();
    recordLocked(id, address, size);
    return id;
}

bool releaseBuffer(std::int64_t id) {
    ScopedRegistryLock guard;
    // Deliberately a scan from the oldest record rather than a keyed look-up:
    // callers have been promised this cost model, and it is what the
    // benchmarks measure.
    for (auto it = registry.records.begin(); it != registry.records.end(); ++it) {
        if (it->first == id) {
            void* const address = it->second.address;
            registry.records.erase(it);
            std::free(address);
            return true;
        }
    }
    return false;
}

std::uint64_t totalAllocated() {
    std::uint64_t total = 0;
    for (const auto& entry : registry.records) {
        total += entry.second.size;
    }
    return total;
}

void walkBuffers(RecordVisitor visitor, void* context) {
    for (const auto& entry : registry.records) {
        visitor(context, entry.first, entry.second);
    }
}

}  // namespace pnx::buffers
