// SPDX-License-Identifier: Apache-2.0
/* Loads the library named by argv[1] as a JVM would, and prints its two data
 * items as "version|date": on Linux by their plain names, on Windows by the
 * names an MSVC-ABI build gives them. Exits with 1 if either is missing. */
#include <stdio.h>

#ifdef _WIN32
#include <windows.h>
#define OPEN(path) ((void*)LoadLibraryA(path))
#define FIND(lib, name) ((void*)GetProcAddress((HMODULE)(lib), name))
#define VERSION_NAME "?pnxprocess_version@@3QEBDEB"
#define DATE_NAME "?pnxprocess_build_date@@3QEBDEB"
#else
#include <dlfcn.h>
#define OPEN(path) dlopen(path, RTLD_NOW | RTLD_LOCAL)
#define FIND(lib, name) dlsym(lib, name)
#define VERSION_NAME "pnxprocess_version"
#define DATE_NAME "pnxprocess_build_date"
#endif

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: read_build_identity LIBRARY\n");
        return 2;
    }
    void* lib = OPEN(argv[1]);
    if (lib == NULL) {
        fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    const char* const* version = (const char* const*)FIND(lib, VERSION_NAME);
    const char* const* date = (const char* const*)FIND(lib, DATE_NAME);
    if (version == NULL || date == NULL) {
        fprintf(stderr, "%s exports no %s\n", argv[1], version == NULL ? VERSION_NAME : DATE_NAME);
        return 1;
    }
    printf("%s|%s\n", *version, *date);
    return 0;
}
