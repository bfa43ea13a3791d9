# SPDX-License-Identifier: Apache-2.0
# Cross-builds for Linux on 64-bit ARM with Debian's g++-aarch64-linux-gnu,
# and runs the test programs under qemu-user with the cross sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(PNX_CROSS_PREFIX aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${PNX_CROSS_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${PNX_CROSS_PREFIX}-g++)
set(CMAKE_STRIP ${PNX_CROSS_PREFIX}-strip)
set(CMAKE_NM ${PNX_CROSS_PREFIX}-nm)
set(CMAKE_READELF ${PNX_CROSS_PREFIX}-readelf)

set(CMAKE_FIND_ROOT_PATH /usr/${PNX_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(PNX_QEMU_AARCH64 qemu-aarch64)
if(PNX_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PNX_QEMU_AARCH64} -L /usr/${PNX_CROSS_PREFIX})
endif()
