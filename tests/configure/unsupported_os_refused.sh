#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A configure for a system without a process backend must stop with the
# message that names what is missing, whatever compiler could build for it:
# each case configures a fresh build for one such system.
#   unsupported_os_refused.sh CMAKE SOURCE WORK
set -uo pipefail
cmake=$1 source=$2 work=$3
mkdir -p "$work"
for os in Darwin FreeBSD; do
  rm -rf "$work/$os"
  if "$cmake" -S "$source" -B "$work/$os" -DCMAKE_SYSTEM_NAME=$os >"$work/$os.log" 2>&1; then
    echo "FAIL: the configure for $os went through"
    exit 1
  fi
  expected="pnxprocess has no process backend for $os: the process queries (getPID, getParentPID, isPIDAlive)"
  expected+=" exist for Linux (src/process/process_queries_linux.cpp, which reads /proc) and for Windows"
  # CMake wraps its messages: compare with the lines joined (in a
  # here-string: grep -q ending a pipe early would fail it under pipefail).
  if ! grep -qF "$expected" <<<"$(tr -s ' \n' '  ' <"$work/$os.log")"; then
    echo "FAIL: the configure for $os does not say: $expected"
    cat "$work/$os.log"
    exit 1
  fi
  echo "$os: refused"
done
rm -rf "$work"
