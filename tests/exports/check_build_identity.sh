#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The two data items: the version text, and a build date that follows
# SOURCE_DATE_EPOCH. Day 5 of March 2031 shows the space-padded day.
set -euo pipefail
cxx=$1 framedir=$2 version=$3 work=$4
mkdir -p "$work"
here=$(cd "$(dirname "$0")" && pwd)

check() {  # epoch expected-date
  SOURCE_DATE_EPOCH=$1 "$cxx" -std=c++17 -I"$framedir" -DPNXPROCESS_VERSION="\"$version\"" \
    "$framedir/build_identity.cpp" "$here/print_build_identity.cpp" -o "$work/print_build_identity"
  actual=$("$work/print_build_identity")
  if [ "$actual" != "$version|$2" ]; then
    echo "FAIL: SOURCE_DATE_EPOCH=$1 gave '$actual', expected '$version|$2'"
    exit 1
  fi
}
check 1930478400 'Mar  5 2031'
check 1766448000 'Dec 23 2025'
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "FAIL: version '$version' is not four numbers"; exit 1; }
echo "build identity as expected"
