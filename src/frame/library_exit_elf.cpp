// SPDX-License-Identifier: Apache-2.0
// The library's own teardown at dlclose. The C++ runtime registers each
// static object's destructor, the registry's among them, with __cxa_atexit
// under this library's __dso_handle; __cxa_finalize(&__dso_handle) runs them
// and takes them off the process's exit list. GCC's start files call it when
// the library is unloaded, but the objects that zig links a shared library
// with do not. There, once the JVM had unloaded the library with a class
// loader that it collected, the process called the registry's destructor
// at exit from an address no longer mapped, and crashed. Running it once
// more here is harmless: a second call finds nothing left to run. musl never
// unloads a library and has no __cxa_finalize; the weak reference is null
// there.

extern "C" {
extern void* __dso_handle;
__attribute__((weak)) void __cxa_finalize(void*);
}

namespace {

__attribute__((destructor)) void runStaticDestructorsAtUnload() {
    if (__cxa_finalize != nullptr) {
        __cxa_finalize(&__dso_handle);
    }
}

}  // namespace
