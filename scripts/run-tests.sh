#!/usr/bin/env bash
# Builds everything and runs the whole test suite through ctest.
#   scripts/run-tests.sh [all|linux|windows]   (default: all)
# linux:   the shared library, its native tests and the JUnit suite in a JVM.
# windows: the DLL cross-built with MinGW-w64, its tests run under Wine; then
#          the JUnit suite and the demo in a Windows JVM under Wine, against
#          the library jar of the Linux build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
what=${1:-all}
. "$root/scripts/ensure-packages.sh"

run_linux() {
  # MinGW-w64 too: the jar carries the Windows DLL beside the Linux library.
  pnx_ensure_packages "${PNX_BUILD_PACKAGES[@]}" junit5 libgtest-dev g++-mingw-w64-x86-64-posix maven
  local build=${PNX_BUILD_DIR:-$root/build}
  cmake -S "$root" -B "$build" -DPNX_BUNDLE_WINDOWS_DLL=ON
  cmake --build "$build" -j "$(nproc)"
  # The stress runs belong to scripts/run-hardening.sh, the Windows JVM to
  # the Windows half.
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -LE 'hardening|windows-jvm'
}

run_windows() {
  pnx_ensure_packages "${PNX_BUILD_PACKAGES[@]}" g++-mingw-w64-x86-64-posix wine wine64 googletest
  local build=${PNX_WINDOWS_BUILD_DIR:-$root/build-windows}
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
  cmake --build "$build" -j "$(nproc)"
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

  # The Windows JVM runs the jar that the Linux build assembles.
  pnx_ensure_packages "${PNX_BUILD_PACKAGES[@]}" junit5 libgtest-dev python3-pip
  local java_exe linux_build=${PNX_BUILD_DIR:-$root/build}
  java_exe=$(bash "$root/scripts/fetch-windows-jdk.sh")
  cmake -S "$root" -B "$linux_build" -DPNX_BUNDLE_WINDOWS_DLL=ON -DPNX_WINDOWS_JAVA="$java_exe"
  cmake --build "$linux_build" -j "$(nproc)"
  ctest --test-dir "$linux_build" --output-on-failure -j "$(nproc)" -L windows-jvm
}

case $what in
  linux) run_linux ;;
  windows) run_windows ;;
  all) run_linux; run_windows ;;
  *) echo "usage: $0 [all|linux|windows]" >&2; exit 2 ;;
esac
