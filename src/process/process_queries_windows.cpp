// SPDX-License-Identifier: Apache-2.0
// The 8-bit Toolhelp records and functions are the ones meant here, whatever
// the includer's character set.
#undef UNICODE
#undef _UNICODE

#include "process_queries.h"

#include <process.h>
#include <windows.h>
#include <tlhelp32.h>

namespace pnx::process {

static_assert(sizeof(PROCESSENTRY32) == 304, "the 8-bit PROCESSENTRY32 of a 64-bit build");

std::int32_t getPID() { return static_cast<std::int32_t>(_getpid()); }

namespace {

// The creation time of the process behind handle, in 100 ns ticks; false when
// it cannot be read.
bool creationTime(HANDLE process, std::uint64_t* ticks) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) {
        return false;
    }
    *ticks = (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    return true;
}

// The recorded parent id, checked against a later process that has taken it.
// Where either creation time cannot be read, the recorded id stands.
std::int32_t checkedParent(std::int32_t parentId) {
    HANDLE parent = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(parentId));
    if (parent == nullptr) {
        return parentId;
    }
    std::uint64_t parentCreated = 0;
    std::uint64_t selfCreated = 0;
    const bool known = creationTime(parent, &parentCreated) && creationTime(GetCurrentProcess(), &selfCreated);
    CloseHandle(parent);
    return known ? parentUnlessCreatedLater(parentId, parentCreated, selfCreated) : parentId;
}

}  // namespace

std::int32_t getParentPID() {
    const DWORD self = static_cast<DWORD>(_getpid());
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return -1;
    }
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    std::int32_t parent = -1;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID == self) {
            parent = static_cast<std::int32_t>(entry.th32ParentProcessID);
            break;
        }
    }
    CloseHandle(snapshot);
    // 0 is the idle process, which starts nothing: a recorded 0 names no
    // parent, as the JDK reads it too.
    return parent == -1 || parent == 0 ? -1 : checkedParent(parent);
}

bool isPIDAlive(std::int32_t pid) {
    // A refused open (no such process, no right to query it, id 0 or another
    // invalid id) reads as not alive.
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        return false;
    }
    // Windows ignores the low two bits of an id when it opens a process, so
    // 677 opens process 676: only the process with exactly the id asked for
    // counts.
    if (!isTheProcessAskedFor(GetProcessId(process), pid)) {
        CloseHandle(process);
        return false;
    }
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(process, &exitCode) || exitCode != STILL_ACTIVE) {
        CloseHandle(process);
        return false;
    }
    // STILL_ACTIVE (259) is also an exit code a process can end with; only
    // the process object's signalled state tells the two apart. Where that
    // cannot be asked, the exit code's answer stands. The first handle stays
    // open until the second is had: while it is open, Windows cannot give the
    // id to another process, so both handles name the same one.
    HANDLE waitable = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    CloseHandle(process);
    if (waitable == nullptr) {
        return true;
    }
    const DWORD state = WaitForSingleObject(waitable, 0);
    CloseHandle(waitable);
    return state != WAIT_OBJECT_0;
}

}  // namespace pnx::process
