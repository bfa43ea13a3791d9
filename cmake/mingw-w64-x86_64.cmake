# SPDX-License-Identifier: Apache-2.0
# Cross-builds the Windows x64 DLL with Debian's MinGW-w64 (posix threads
# flavour). The tests run the Windows programs under Wine from a Debian 13
# root, given as -DPNX_WINE_ROOT (tests/CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PNX_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PNX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PNX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${PNX_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${PNX_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${PNX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
