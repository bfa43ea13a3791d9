#!/usr/bin/env bash
# Builds everything and runs the whole test suite through ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/ensure-packages.sh"
pnx_ensure_packages "${PNX_BUILD_PACKAGES[@]}" junit5 libgtest-dev

build=${PNX_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build"
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
