// SPDX-License-Identifier: Apache-2.0
// Questions about operating-system processes. Stateless, lock-free and
// silent: every failure of the OS ends in the negative answer, and no handle
// or descriptor outlives a call. One implementation file per OS.
#pragma once

#include <cstdint>

namespace pnx::process {

// The id of the current process.
std::int32_t getPID();

// The id of the process that created this one, or -1 when it cannot be found.
std::int32_t getParentPID();

// True only for a process that exists, has not terminated, and may be
// queried by the calling user.
bool isPIDAlive(std::int32_t pid);

// Windows keeps a child's record of its parent's id after the parent exits,
// and the id can then be given to an unrelated process. A process under that
// id that was created after the current one cannot be its parent: the answer
// is then -1. Creation times are ticks of one clock; equal ticks are kept,
// because a parent and a child it starts at once often share one.
constexpr std::int32_t parentUnlessCreatedLater(std::int32_t parentId, std::uint64_t parentCreated,
                                                std::uint64_t selfCreated) {
    return parentCreated > selfCreated ? -1 : parentId;
}

// Windows ignores the low two bits of an id when it opens a process, so a
// request for 677 opens process 676. The opened process answers a liveness
// question only when its own id is exactly the one asked for; openedId is 0
// where Windows cannot tell it.
constexpr bool isTheProcessAskedFor(std::uint32_t openedId, std::int32_t pid) {
    return openedId == static_cast<std::uint32_t>(pid);
}

}  // namespace pnx::process
