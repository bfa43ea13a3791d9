#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A release build must not configure when any of its natives cannot be
# built: each case configures a fresh build with one of them taken away, and
# must fail with the message that names it.
#   release_refuses_incomplete_jar.sh CMAKE SOURCE WORK ZIG
set -uo pipefail
cmake=$1 source=$2 work=$3 zig=$4

check() {  # name expected-message cmake-arg...
  local name=$1 expected=$2
  shift 2
  rm -rf "$work/$name"
  if "$cmake" -S "$source" -B "$work/$name" -DPNX_RELEASE=ON -DPNX_BUILD_TESTS=OFF "$@" >"$work/$name.log" 2>&1; then
    echo "FAIL: $name: the release configured"
    exit 1
  fi
  # CMake wraps its messages: compare with the lines joined.
  if ! grep -qF -- "$expected" <<<"$(tr -s ' \n' '  ' <"$work/$name.log")"; then
    echo "FAIL: $name: the error does not say: $expected"
    cat "$work/$name.log"
    exit 1
  fi
  echo "$name: refused: $expected"
}
mkdir -p "$work"
check no-zig "PNX_RELEASE: the jar's Linux libraries are built with zig" -DPNX_ZIG=
# Each option of platforms.tsv, named by the first platform that it bundles.
. "$source/scripts/platforms.sh"
while read -r platform option; do
  [ "$option" = - ] && continue
  grep -qx -- "$option" <<<"${seen:-}" && continue
  seen+=$option$'\n'
  check "no-$platform" "PNX_RELEASE: the jar must hold $platform, but $option is OFF" -DPNX_ZIG="$zig" -D$option=OFF
done < <(pnx_platforms folder bundle_option)
rm -rf "$work"
