#include "buffer_registry.h"

#include <cstdlib>
#include <map>

namespace pnx::buffers {
namespace {

// The one registry. Static construction builds it before any entry point can
// run; static destruction at unload drops the records without freeing the
// blocks they name, since Java may still hold buffers over them.
struct Registry {
    boost::mutex lock;
    std::int64_t lastId = 0;
    std::map<std::int64_t, BufferRecord> records;
};

Registry registry;

}  // namespace

ScopedRegistryLock::ScopedRegistryLock() : lock_(registry.lock) {}

std::int64_t registerBuffer(void* address, std::uint64_t size) {
    ScopedRegistryLock guard;
    // The increment stands even if the insertion below throws: an id is
    // never handed out twice, and a lost one is simply never used.
    const std::int64_t id = ++registry.lastId;
    registry.records.emplace_hint(registry.records.end(), id, BufferRecord{address, size});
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
