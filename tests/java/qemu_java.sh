#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# java for the tests of an emulated JVM: the Debian JVM in the root
# PNX_JVM_ROOT, at PNX_JVM_HOME in it, run by the qemu-user program PNX_QEMU
# with -L on the root, so that its loader and libraries come from the root,
# with the caller's arguments. The machine runs no foreign program by itself,
# so processes go through fork and exec (FORK): the JDK's spawn helper cannot
# be executed, and child JVMs start through this same script
# (pnx.test.childJava). The programs that the JVM runs are this machine's,
# but getconf, which speaks of the C library, is the root's (emulated-bin/).
# pnx.test.emulator tells the tests that they run emulated. Every JVM only
# interprets (-Xint): the suite's JVMs are short, and under qemu compiling
# their code costs more than it saves (s390x's suite, on 2 cores: 79 s so,
# 101 s with -XX:ActiveProcessorCount=2).
#
# With PNX_JVM_PRIVATE_TMP set, the first JVM and its children get a
# java.io.tmpdir of their own on tmpfs, in a mount namespace of their own:
# ext4 hands a 64-bit process, as qemu is, directory offsets that a 32-bit
# program's readdir cannot hold (EOVERFLOW, "Value too large for defined
# data type"). The tmpfs goes on a new directory, not over /tmp, where the
# root or the build may lie.
set -euo pipefail
root=${PNX_JVM_ROOT:?} home=${PNX_JVM_HOME:?} qemu=${PNX_QEMU:?}
self=$(readlink -f "$0")
export PATH="${self%/*}/emulated-bin:$PATH"
if [ -n "${PNX_JVM_PRIVATE_TMP:-}" ] && [ -z "${PNX_JVM_TMP:-}" ]; then
  PNX_JVM_TMP=$(mktemp -d)
  export PNX_JVM_TMP
  status=0
  unshare -m -- sh -c 'mount -t tmpfs -o mode=1777 tmpfs "$PNX_JVM_TMP" && exec bash "$0" "$@"' "$self" "$@" ||
    status=$?
  rmdir "$PNX_JVM_TMP"
  exit "$status"
fi
tmpdir=()
[ -n "${PNX_JVM_TMP:-}" ] && tmpdir=(-Djava.io.tmpdir="$PNX_JVM_TMP")
exec "$qemu" -L "$root" "$root$home/bin/java" -Xint "${tmpdir[@]}" \
  -Djdk.lang.Process.launchMechanism=FORK -Dpnx.test.childJava="$self" \
  -Dpnx.test.emulator="${qemu##*/}" "$@"
