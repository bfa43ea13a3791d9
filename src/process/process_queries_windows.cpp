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
    return parent;
}

bool isPIDAlive(std::int32_t pid) {
    // A refused open (no such process, no right to query it, id 0 or another
    // invalid id) reads as not alive.
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        return false;
    }
    DWORD exitCode = 0;
    const BOOL gotExitCode = GetExitCodeProcess(process, &exitCode);
    CloseHandle(process);
    if (!gotExitCode || exitCode != STILL_ACTIVE) {
        return false;
    }
    // STILL_ACTIVE (259) is also an exit code a process can end with; only
    // the process object's signalled state tells the two apart. Where that
    // cannot be asked, the exit code's answer stands.
    HANDLE waitable = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (waitable == nullptr) {
        return true;
    }
    const DWORD state = WaitForSingleObject(waitable, 0);
    CloseHandle(waitable);
    return state != WAIT_OBJECT_0;
}

}  // namespace pnx::process
