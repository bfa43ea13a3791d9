#!/usr/bin/env bash
# Builds everything and runs the whole test suite through ctest.
#   scripts/run-tests.sh [all|linux|windows]   (default: all)
# linux:   the shared library, its native tests and the JUnit suite in a JVM.
# windows: the DLL cross-built with MinGW-w64, its tests run under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
what=${1:-all}
. "$root/scripts/ensure-packages.sh"

run_linux() {
  # MinGW-w64 too: the jar carries the Windows DLL beside the Linux library.
  pnx_ensure_packages "${PNX_BUILD_PACKAGES[@]}" junit5 libgtest-dev g++-mingw-w64-x86-64-posix
  local build=${PNX_BUILD_DIR:-$root/build}
  cmake -S "$root" -B "$build" -DPNX_BUNDLE_WINDOWS_DLL=ON
  cmake --build "$build" -j "$(nproc)"
  # The stress runs belong to scripts/run-hardening.sh.
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -LE hardening
}

run_windows() {
  pnx_ensure_packages "${PNX_BUILD_PACKAGES[@]}" g++-mingw-w64-x86-64-posix wine wine64 googletest
  local build=${PNX_WINDOWS_BUILD_DIR:-$root/build-windows}
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
  cmake --build "$build" -j "$(nproc)"
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
}

case $what in
  linux) run_linux ;;
  windows) run_windows ;;
  all) run_linux; run_windows ;;
  *) echo "usage: $0 [all|linux|windows]" >&2; exit 2 ;;
esac
