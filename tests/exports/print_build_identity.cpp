// SPDX-License-Identifier: Apache-2.0
#include <cstdio>

#include "build_identity.h"

int main() {
    std::printf("%s|%s\n", pnxprocess_version, pnxprocess_build_date);
    return 0;
}
