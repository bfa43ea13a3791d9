#!/usr/bin/env bash
# java for the tests of an emulated JVM: the Debian JVM in the root
# PNX_JVM_ROOT, at PNX_JVM_HOME in it, run by the qemu-user program PNX_QEMU
# with -L on the root, so that its loader and libraries come from the root,
# with the caller's arguments. The machine runs no foreign program by itself,
# so processes go through fork and exec (FORK): the JDK's spawn helper cannot
# be executed, and child JVMs start through this same script
# (pnx.test.childJava). pnx.test.emulator tells the tests that they run
# emulated. Every JVM is told of 2 processors, whatever the machine has:
# under qemu a JVM sized for 15 starts more compiler and GC threads than
# pay for themselves.
set -euo pipefail
root=${PNX_JVM_ROOT:?} home=${PNX_JVM_HOME:?} qemu=${PNX_QEMU:?}
self=$(readlink -f "$0")
exec "$qemu" -L "$root" "$root$home/bin/java" -XX:ActiveProcessorCount=2 \
  -Djdk.lang.Process.launchMechanism=FORK -Dpnx.test.childJava="$self" \
  -Dpnx.test.emulator="${qemu##*/}" "$@"
