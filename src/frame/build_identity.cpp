// SPDX-License-Identifier: Apache-2.0
#include "build_identity.h"

#ifndef PNXPROCESS_VERSION
#error "PNXPROCESS_VERSION must be set by the build"
#endif

// Defines the build's strings; the header's extern gives these const pointers external linkage.
const char* const pnxprocess_version = PNXPROCESS_VERSION;
// Set when this file compiles, not at link.
const char* const pnxprocess_build_date = __DATE__;
