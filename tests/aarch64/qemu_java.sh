#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# java for the tests of the arm64 JVM: the unpacked runtime under
# PNX_ARM64_ROOT, run by qemu-aarch64 with the cross sysroot, with the
# caller's arguments. Processes go through fork and exec (FORK), since the
# JDK's arm64 spawn helper cannot be executed here. Child JVMs start through
# this same script (pnx.test.childJava); pnx.test.emulator tells the tests
# that they run emulated.
set -euo pipefail
root=${PNX_ARM64_ROOT:?}
self=$(readlink -f "$0")
exec qemu-aarch64 -L /usr/aarch64-linux-gnu \
  -E LD_LIBRARY_PATH="$root/lib/aarch64-linux-gnu:$root/usr/lib/aarch64-linux-gnu" \
  "$root/usr/lib/jvm/java-17-openjdk-arm64/bin/java" \
  -Djdk.lang.Process.launchMechanism=FORK -Dpnx.test.childJava="$self" \
  -Dpnx.test.emulator=qemu-aarch64 "$@"
