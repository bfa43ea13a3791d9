// SPDX-License-Identifier: Apache-2.0
// The two exported data items that identify a build. Nothing in the library
// reads them; they are there for tools and loaders that inspect the binary.
#pragma once

#if defined(_WIN32)
// The DLL exports them under their MSVC-decorated names, from
// exports_windows.def, and not under the plain names that dllexport gives.
#define PNX_EXPORT_DATA
#else
#define PNX_EXPORT_DATA __attribute__((visibility("default")))
#endif

// Four dot-separated numbers, the project version of this build.
extern PNX_EXPORT_DATA const char* const pnxprocess_version;

// The compiler's date of the build, "Mmm dd yyyy" with a space before days 1
// to 9. It follows SOURCE_DATE_EPOCH, so reproducible builds agree on it.
extern PNX_EXPORT_DATA const char* const pnxprocess_build_date;
