#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Prints the version that a CMake build of this project gives its jar, POM
# and natives (PNX_VERSION): CMakeLists.txt's in a release, with -SNAPSHOT
# after it in a developer's build. For the scripts and projects outside CMake.
#   scripts/build-version.sh BUILD
set -euo pipefail
version=$(sed -n 's/^PNX_VERSION:INTERNAL=//p' "$1/CMakeCache.txt" 2>/dev/null || true)
[ -n "$version" ] || { echo "FAIL: $1 is not a configured build of pnxprocess (configure it again)" >&2; exit 1; }
echo "$version"
