#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the library jar and runs the demo from its executable jar, as a user
# would: no library path, no flags. With MinGW-w64 installed the jar also
# carries the Windows DLL.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/ensure-packages.sh"
pnx_ensure_packages "${PNX_BUILD_PACKAGES[@]}"

build=${PNX_BUILD_DIR:-$root/build-demo}
cmake -S "$root" -B "$build" -DPNX_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)" --target pnxprocess_demo
java -jar "$build/pnxprocess-demo.jar"
