// SPDX-License-Identifier: Apache-2.0
// Starts the child helper that sits beside the running test program.
#pragma once

#include <windows.h>

#include <string>

namespace pnx::testing {

// A started child; its handle stays open until destruction, so its id cannot
// be reused by another process while a test looks at it.
struct ChildProcess {
    PROCESS_INFORMATION info{};
    bool started = false;

    // flags are CreateProcess's creation flags: CREATE_SUSPENDED gives a
    // child that stays alive, without running, until it is terminated.
    explicit ChildProcess(const std::string& arguments, DWORD flags = 0) {
        char path[MAX_PATH];
        const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
        std::string dir(path, n);
        dir.resize(dir.find_last_of("\\/") + 1);
        std::string command = "\"" + dir + "pnxprocess_child_helper.exe\" " + arguments;
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                                 &startup, &info) != 0;
    }

    // Waits for the child to end and returns its exit code.
    DWORD wait() {
        WaitForSingleObject(info.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(info.hProcess, &code);
        return code;
    }

    ~ChildProcess() {
        if (started) {
            CloseHandle(info.hThread);
            CloseHandle(info.hProcess);
        }
    }
};

}  // namespace pnx::testing
