#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# java for an arm64 musl JVM inside its root (musl_java.sh), run by the
# root's qemu-aarch64-static, for the first JVM and each child JVM
# (pnx.test.childJava): a script of the root's own shell, since the root has
# no bash. This machine runs no arm64 program by itself, so no arm64 program
# may be executed from inside the JVM:
# - the launcher on musl sets LD_LIBRARY_PATH to the runtime's libraries and
#   executes itself again, unless the variable starts with them already, as
#   it is set here;
# - processes go through fork and exec (FORK), not the JDK's spawn helper.
# pnx.test.emulator tells the tests that they run emulated.
home=${PNX_MUSL_JAVA%/bin/java}
LD_LIBRARY_PATH=$home/lib/server:$home/lib:$home/../lib
export LD_LIBRARY_PATH
exec /usr/bin/qemu-aarch64-static "$PNX_MUSL_JAVA" -Djdk.lang.Process.launchMechanism=FORK \
  -Dpnx.test.childJava="$0" -Dpnx.test.emulator=qemu-aarch64 "$@"
