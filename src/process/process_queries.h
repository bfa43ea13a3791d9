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

}  // namespace pnx::process
