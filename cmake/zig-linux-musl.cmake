# SPDX-License-Identifier: Apache-2.0
# Builds for Linux with musl (as Alpine has) with Zig's C/C++ driver, with
# the C++ runtime linked in, so that the library needs only musl's libc.so.
# The glibc build cannot serve there: it names glibc's loader and binds
# glibc's own symbols. Everything else is zig-linux-gnu.cmake's.
#   -DPNX_ZIG=/path/to/zig            (scripts/fetch-zig.sh prints one)
#   -DPNX_ZIG_ARCH=x86_64|aarch64     (default x86_64)
set(PNX_ZIG_LIBC musl)
include(${CMAKE_CURRENT_LIST_DIR}/zig-linux-gnu.cmake)

# The test programs for another processor run under qemu-user. zig links
# musl into them, so they need no root; only the tests that load the shipped
# native (tests/musl.cmake) go through Debian's musl loader.
if(NOT PNX_ZIG_ARCH STREQUAL "x86_64")
  find_program(PNX_QEMU_${PNX_ZIG_ARCH} qemu-${PNX_ZIG_ARCH})
  if(PNX_QEMU_${PNX_ZIG_ARCH})
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PNX_QEMU_${PNX_ZIG_ARCH}})
  endif()
endif()
