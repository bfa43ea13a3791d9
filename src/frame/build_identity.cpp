// SPDX-License-Identifier: Apache-2.0
#include "build_identity.h"

#ifndef PNXPROCESS_VERSION
#error "PNXPROCESS_VERSION must be set by the build"
#endif

// The version follows a what(1) marker in one array, so that it can be read
// from the library's bytes by the Java side (NativeVersion.java), on ELF and
// PE alike, with no export and no native method of its own; the exported
// item points into the same array, past the marker.
static const char identity[] = "@(#)pnxprocess " PNXPROCESS_VERSION;

const char* const pnxprocess_version = identity + sizeof "@(#)pnxprocess " - 1;
const char* const pnxprocess_build_date = __DATE__;
