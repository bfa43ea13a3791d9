// SPDX-License-Identifier: Apache-2.0
// The process-wide registry of native blocks handed to Java as direct buffers.
//
// Every operation here is plain C++ and needs no Java VM. takeBufferId,
// recordBuffer, registerBuffer and releaseBuffer take the registry lock
// themselves; totalAllocated and walkBuffers expect the caller to hold a
// ScopedRegistryLock, so that a caller can make several reads that form one
// consistent picture.
#pragma once

#include <cstdint>
#include <type_traits>

#include <boost/thread/mutex.hpp>

namespace pnx::buffers {

struct BufferRecord {
    void* address;       // first byte of a block from malloc; owned by the registry
    std::uint64_t size;  // length in bytes, as requested
};

// Takes the next id: 1, 2, 3, ... for the life of the process, in the order
// the calls take them, each handed out once and never again. Nothing is
// recorded under it yet, so releaseBuffer does not know it: a caller can
// write the id into the block before any other thread can free the block by
// that id, which it could guess, since ids are sequential.
std::int64_t takeBufferId();

// Records the block under an id from takeBufferId, which makes it visible to
// releaseBuffer, totalAllocated and walkBuffers; the registry then owns the
// block. Throws std::bad_alloc if the record cannot be stored: nothing is
// recorded, the caller still owns the block, and the id stays spent.
void recordBuffer(std::int64_t id, void* address, std::uint64_t size);

// takeBufferId and recordBuffer in one hold of the lock, for a block that
// holds nothing of its id, and returns the id. Throws as recordBuffer does.
std::int64_t registerBuffer(void* address, std::uint64_t size);

// Removes the record with this id and returns its block to the heap.
// Returns false, changing nothing, when no such record is outstanding.
bool releaseBuffer(std::int64_t id);

// Sum of the sizes of all records, in unsigned 64-bit arithmetic.
// The caller holds a ScopedRegistryLock.
std::uint64_t totalAllocated();

using RecordVisitor = void (*)(void* context, std::int64_t id, const BufferRecord& record);

// Calls visitor for every record in ascending id order, which is the order
// the ids were taken in. The caller holds a ScopedRegistryLock, and the
// visitor must not call any function above that takes the lock: the lock is
// not recursive.
void walkBuffers(RecordVisitor visitor, void* context);

template <class Action>
void walkBuffers(Action&& action) {
    using ActionType = std::remove_reference_t<Action>;
    walkBuffers(
        [](void* context, std::int64_t id, const BufferRecord& record) {
            (*static_cast<ActionType*>(context))(id, record);
        },
        static_cast<void*>(&action));
}

// Holds the registry lock from construction until the end of its scope. A
// held lock is tried a few times, with a pause between tries, before the
// thread sleeps on it.
class ScopedRegistryLock {
public:
    ScopedRegistryLock();
    ScopedRegistryLock(const ScopedRegistryLock&) = delete;
    ScopedRegistryLock& operator=(const ScopedRegistryLock&) = delete;

private:
    boost::mutex::scoped_lock lock_;
};

}  // namespace pnx::buffers
