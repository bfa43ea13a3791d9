#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Prints the version that a CMake build of this project was configured with,
# the one that CMakeLists.txt sets, for the scripts and projects outside CMake.
#   scripts/build-version.sh BUILD
set -euo pipefail
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt")
[ -n "$version" ] || { echo "FAIL: $1 is not a configured build of pnxprocess" >&2; exit 1; }
echo "$version"
