// The loader's notification function. The library keeps no per-thread
// state, so thread notifications are switched off; every notification
// reports success, so loading never fails on the library's account.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(module);
    }
    return TRUE;
}
