// SPDX-License-Identifier: Apache-2.0
// A child process for the Windows process tests.
//   child_helper exit N          exits with code N
//   child_helper check-parent P  exits with 0 if getParentPID() is P, else 1
#include <cstdlib>
#include <cstring>

#include "process/process_queries.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "exit") == 0) {
        return std::atoi(argv[2]);
    }
    if (argc == 3 && std::strcmp(argv[1], "check-parent") == 0) {
        return pnx::process::getParentPID() == std::atoi(argv[2]) ? 0 : 1;
    }
    return 2;
}
