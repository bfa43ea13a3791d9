#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds everything and runs the whole test suite through ctest.
#   scripts/run-tests.sh [all|linux|windows|aarch64|musl|processors]   (default: all)
# linux:   the release build with the jar, the native tests, the checks of
#          the shipped natives, and the JUnit suite in JVMs 11, 17 and 25 and
#          in a Debian 11 root; then a second release build that must give
#          the same bytes.
# windows: the DLL cross-built with MinGW-w64, its tests run under Wine 10
#          from a Debian 13 root; then the JUnit suite and the demo in Windows
#          JVMs 11 and 17 under this machine's Wine 8 and 21 and 25 under
#          Wine 10, against the library jar of the Linux build.
# aarch64: the library cross-built for Linux on 64-bit ARM, its native tests
#          under qemu-aarch64; then the JUnit suite in an arm64 JVM under
#          qemu-aarch64, against the library jar of the Linux build.
# musl:    the JUnit suite in musl JVMs 17 and 11 on x86-64 and 17 on arm64
#          (under qemu-aarch64), each in a root without glibc, against the
#          library jar of the Linux build; then the library built for musl
#          on x86-64 and arm64, its native tests natively and under
#          qemu-aarch64, and the jar's musl natives checked through Debian's
#          musl loader.
# processors: the natives of the other glibc processors as the jar ships
#          them, each in a Debian root of its own architecture: the
#          checks of the shipped natives, then the JUnit suite in Debian's
#          JVM, natively or under qemu-user as platforms.tsv says, against
#          the library jar of the Linux build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
what=${1:-all}

# The release build, in a folder of its own (PNX_BUILD_DIR): a folder that a
# developer's build configured, such as the loop's build/, caches what a
# release refuses (PNX_BUNDLE_LINUX_ARM=OFF where zig was not given), so it is
# refused here, before anything is fetched or built; so is one whose cache
# says OFF for a native, as a release configured there that failed leaves it.
jar_build=${PNX_BUILD_DIR:-$root/build-release}
if [ -f "$jar_build/CMakeCache.txt" ]; then
  refused=""
  if ! grep -qiE '^PNX_RELEASE:BOOL=(ON|YES|TRUE|Y|1)$' "$jar_build/CMakeCache.txt"; then
    refused="a developer's build (PNX_RELEASE is OFF there)"
  elif off=$(grep -oiE '^PNX_BUNDLE_[A-Z0-9_]+:BOOL=(OFF|NO|FALSE|N|0)$' "$jar_build/CMakeCache.txt"); then
    refused="a build whose cache leaves natives out ($(sed 's/:BOOL=.*//' <<<"$off" | tr '\n' ' ' | sed 's/ $//'))"
  fi
  if [ -n "$refused" ]; then
    echo "FAIL: $jar_build is $refused, which the release check cannot reuse: remove it, or give the" \
      "release check a folder of its own with PNX_BUILD_DIR=DIR (the default is build-release)." >&2
    exit 1
  fi
fi
# One release command at a time under one HOME; another waits its turn.
. "$root/scripts/lock.sh"
pnx_release_turn "$0" "$@"
. "$root/scripts/ensure-packages.sh"
# Builds and test runs say what still runs after 30 s without a line.
. "$root/scripts/progress.sh"

# build_jar CMAKE-ARG...: configures and builds the Linux build, which
# assembles the jar with every platform's library, with the arguments given.
# It is a release build, which fails unless the jar holds every native; its
# Linux libraries are built with zig, for glibc 2.17 and later. The roots of
# the other processors are the processors half's alone, the musl JVMs the
# musl half's.
build_jar() {
  local zig
  zig=$(bash "$root/scripts/fetch-zig.sh")
  cmake -S "$root" -B "$jar_build" -DPNX_RELEASE=ON -DPNX_ZIG="$zig" -DPNX_PROCESSOR_ROOTS= \
    -DPNX_PROCESSOR_ROOTS_SKIPPED= -DPNX_PROCESSOR_QEMUS= -DPNX_MUSL_JVM_ROOTS= -DPNX_MUSL_JAVAS= "$@"
  pnx_watch cmake --build "$jar_build" -j "$(nproc)"
}

run_linux() {
  pnx_ensure_packages "${PNX_JAR_TEST_PACKAGES[@]}" maven bubblewrap gnupg libbenchmark-dev gnuplot-nox
  # Debian 11 (glibc 2.31) with its own OpenJDK 17 and 11, for the run on an
  # older glibc than this machine's; if it cannot be made, a test says why.
  local old_root old_error=""
  if ! old_root=$(bash "$root/scripts/make-debian-root.sh" bullseye openjdk-17-jre-headless \
      openjdk-11-jre-headless 2>"$jar_build.debian11.err"); then
    old_root="" old_error=$(tr '\n' ' ' <"$jar_build.debian11.err")
  fi
  rm -f "$jar_build.debian11.err"
  # Java 11, the oldest that the classes serve.
  local java11
  java11=$(bash "$root/scripts/fetch-jdk4py.sh" linux 11)
  build_jar -DPNX_OLD_GLIBC_ROOT="$old_root" -DPNX_OLD_GLIBC_ROOT_ERROR="$old_error" -DPNX_JAVA11="$java11"
  # What this machine and the Debian root run (Wine and qemu have their own
  # halves; the stress suites, labelled hardening, belong to
  # scripts/run-hardening.sh): the quick tests in parallel, then the slow
  # ones alone, such as the second release build that must give the same
  # bytes, which builds in parallel itself.
  pnx_watch ctest --test-dir "$jar_build" --output-on-failure -j "$(nproc)" -L '^(host|debian-root)$' -L '^quick$' -LE '^hardening$'
  pnx_watch ctest --test-dir "$jar_build" --output-on-failure -L '^(host|debian-root)$' -L '^slow$' -LE '^hardening$'
}

run_windows() {
  # This machine's Wine 8 runs the Java 11 and 17 runtimes; Wine 10, from a
  # Debian 13 root, runs the native tests and the 21 and 25 runtimes. clang
  # and llvm tell the names that an MSVC-ABI build gives the data items.
  pnx_ensure_packages "${PNX_JAR_TEST_PACKAGES[@]}" googletest bubblewrap wine wine64 clang llvm
  local wine_root build=${PNX_WINDOWS_BUILD_DIR:-$root/build-windows}
  # No Wine process outlives the half, passed or failed: each session's stop
  # ends its own, and what escaped them is ended and named here.
  local sweep
  sweep=$(printf '%q ' bash "$root/tests/windows/wine_session.sh" sweep "$jar_build" "$build")
  trap "$sweep || true" EXIT
  wine_root=$(bash "$root/scripts/make-debian-root.sh" trixie wine wine64)

  # The Windows JVMs run the jar that the Linux build assembles, and the
  # DLL's own tests load the DLL in it.
  local javas=() feature
  for feature in 11 17 21 25; do
    javas+=("$feature=$(bash "$root/scripts/fetch-jdk4py.sh" windows "$feature")")
  done
  build_jar -DPNX_WINE_ROOT="$wine_root" -DPNX_WINDOWS_JAVAS="$(IFS=';'; echo "${javas[*]}")"

  local version
  version=$(bash "$root/scripts/build-version.sh" "$jar_build")
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DPNX_WINE_ROOT="$wine_root" -DPNX_SHIPPED_JAR="$jar_build/pnxprocess-$version.jar" -DPNX_JAR_VERSION="$version"
  pnx_watch cmake --build "$build" -j "$(nproc)"
  pnx_watch ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -L '^wine$'

  # One suite more than there are cores: Wine's processes wait on its
  # server, so that with one suite a core, 2 cores were 52 to 88 % busy. On
  # 2 cores, beside other work, the JVMs' tests took 307 s so, not 367 s.
  pnx_watch ctest --test-dir "$jar_build" --output-on-failure -j "$(($(nproc) + 1))" -L '^wine$'
  trap - EXIT
  eval "$sweep"
}

run_aarch64() {
  pnx_ensure_packages "${PNX_BUILD_PACKAGES[@]}" g++-aarch64-linux-gnu qemu-user googletest
  local build=${PNX_AARCH64_BUILD_DIR:-$root/build-aarch64}
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake"
  pnx_watch cmake --build "$build" -j "$(nproc)"
  pnx_watch ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -L '^qemu$'

  # The arm64 JVM runs the jar that the Linux build assembles.
  pnx_ensure_packages "${PNX_JAR_TEST_PACKAGES[@]}"
  local arm64_root
  arm64_root=$(bash "$root/scripts/fetch-arm64-jdk.sh")
  build_jar -DPNX_ARM64_ROOT="$arm64_root"
  pnx_watch ctest --test-dir "$jar_build" --output-on-failure -j "$(nproc)" -L '^qemu$'
}

run_musl() {
  # The JUnit suite in Zulu's musl JVMs, each in a root without glibc, against
  # the jar that the Linux build assembles; then the native suite built for
  # musl, natively and under qemu-aarch64, and the checks of the jar's musl
  # natives through Debian's musl loader.
  pnx_ensure_packages "${PNX_JAR_TEST_PACKAGES[@]}" qemu-user googletest bubblewrap
  local roots=() javas=() entry
  for entry in x86_64 aarch64; do
    roots+=("$entry=$(bash "$root/scripts/make-musl-jvm-root.sh" "$entry")")
  done
  for entry in x86_64/17 x86_64/11 aarch64/17; do
    javas+=("$entry=$(bash "$root/scripts/fetch-zulu-musl.sh" "${entry%/*}" "${entry#*/}")")
  done
  build_jar -DPNX_MUSL_JVM_ROOTS="$(IFS=';'; echo "${roots[*]}")" -DPNX_MUSL_JAVAS="$(IFS=';'; echo "${javas[*]}")"
  pnx_watch ctest --test-dir "$jar_build" --output-on-failure -j "$(nproc)" -L '^musl-jvm$'

  local zig musl_root arch build version
  zig=$(bash "$root/scripts/fetch-zig.sh")
  version=$(bash "$root/scripts/build-version.sh" "$jar_build")
  musl_root=$(bash "$root/scripts/fetch-musl-root.sh")
  for arch in x86_64 aarch64; do
    build=${PNX_MUSL_BUILD_DIR:-$root/build-musl}-$arch
    cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/zig-linux-musl.cmake" -DPNX_ZIG="$zig" \
      -DPNX_ZIG_ARCH="$arch" -DPNX_MUSL_ROOT="$musl_root" \
      -DPNX_SHIPPED_JAR="$jar_build/pnxprocess-$version.jar" -DPNX_JAR_VERSION="$version"
    pnx_watch cmake --build "$build" -j "$(nproc)"
    pnx_watch ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
  done
}

run_processors() {
  pnx_ensure_packages "${PNX_JAR_TEST_PACKAGES[@]}" qemu-user bubblewrap debootstrap
  # A root for each row of platforms.tsv that names a suite and a JVM, and
  # Debian 13's qemu for a row whose qemu_from says trixie, all made side by
  # side: debootstrap fetches one package at a time, so that one root made
  # alone kept 2 cores half idle. Debian 13's qemu root is made once, before
  # any row asks for its program.
  local roots=() qemus=() made=() wanted=() skipped=() platform arch suite jre qemu from work pids=() failed=0
  local pid entry
  local -A made_by=() moving=()
  . "$root/scripts/platforms.sh"
  . "$root/scripts/debian-pins.sh"
  work=$(mktemp -d)
  while IFS=$'\t' read -r platform arch suite jre qemu from; do
    [ "$suite" = - ] && continue
    bash "$root/scripts/make-debian-root.sh" --arch "$arch" "$suite" "$jre" >"$work/$platform" \
      2> >(tee "$work/$platform.err" >&2) &
    pids+=($!)
    made_by[$!]=$platform
    pnx_moving_suite "$suite" && moving[$platform]=$suite
    made+=("$platform")
    if [ "$from" = trixie ]; then
      if [ ${#wanted[@]} -eq 0 ]; then
        bash "$root/scripts/make-debian-root.sh" trixie qemu-user >/dev/null &
        pids+=($!)
      fi
      wanted+=("$platform=$qemu")
    fi
  done < <(pnx_platforms folder debian_arch root_suite root_jvm qemu qemu_from)
  # A suite that still moves may one day no longer serve a root's JVM: that
  # platform's suite is then skipped, with a test that says why, and the
  # half goes on. Any other root must be made.
  for pid in "${pids[@]}"; do
    wait "$pid" && continue
    platform=${made_by[$pid]:-}
    if [ -n "$platform" ] && [ -n "${moving[$platform]:-}" ]; then
      entry="$platform=the Debian ${moving[$platform]} root could not be made, so its JVM suite and the check of"
      entry+=" its native in the root are skipped: $(grep -E '^(FAIL|E):' "$work/$platform.err" | head -n 3 |
        tr '\n;' ' ,')(docs/platforms.md, Moving suites)"
      skipped+=("$entry")
      echo "SKIP: ${skipped[-1]#*=}" >&2
    else
      failed=1
    fi
  done
  if [ "$failed" -ne 0 ]; then
    rm -rf "$work"
    echo "FAIL: a root of the processors half could not be made; its error is above" >&2
    return 1
  fi
  for platform in "${made[@]}"; do
    if [ -s "$work/$platform" ]; then
      roots+=("$platform=$(cat "$work/$platform")")
    fi
  done
  for entry in "${wanted[@]}"; do
    qemus+=("${entry%%=*}=$(bash "$root/scripts/fetch-trixie-qemu.sh" "${entry#*=}")")
  done
  rm -rf "$work"
  build_jar -DPNX_PROCESSOR_ROOTS="$(IFS=';'; echo "${roots[*]}")" \
    -DPNX_PROCESSOR_QEMUS="$(IFS=';'; echo "${qemus[*]}")" -DPNX_PROCESSOR_ROOTS_SKIPPED="$(IFS=';'; echo "${skipped[*]}")"
  pnx_watch ctest --test-dir "$jar_build" --output-on-failure -j "$(nproc)" -L '^processors$'
}

case $what in
  linux) run_linux ;;
  windows) run_windows ;;
  aarch64) run_aarch64 ;;
  musl) run_musl ;;
  processors) run_processors ;;
  all) run_linux; run_windows; run_aarch64; run_musl; run_processors ;;
  *) echo "usage: $0 [all|linux|windows|aarch64|musl|processors]" >&2; exit 2 ;;
esac
