// SPDX-License-Identifier: Apache-2.0
// The loader's notification function. The library keeps no per-thread
// state, so thread notifications are switched off; every notification
// reports success, so loading never fails on the library's account.
#include <windows.h>

// The linker's DLL start-up calls it by this name; <windows.h> declares it
// nowhere, and the frame's code needs a declaration before each definition.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID);

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(module);
    }
    return TRUE;
}
