# SPDX-License-Identifier: Apache-2.0
# Builds for Linux with Zig's C/C++ driver against the symbol versions of an
# old glibc, with the C++ runtime linked in, so that the library loads on
# every glibc from that version on and needs no libstdc++ or libgcc_s.
#   -DPNX_ZIG=/path/to/zig            (scripts/fetch-zig.sh prints one)
#   -DPNX_ZIG_ARCH=ARCH               (default x86_64; the ARCH of a zig_target of platforms.tsv)
#   -DPNX_ZIG_ABI=gnu|gnueabihf       (default gnu; gnueabihf for ARMv7 hard float)
#   -DPNX_GLIBC_FLOOR=2.17            (default 2.17)
set(PNX_ZIG "" CACHE FILEPATH "The zig executable")
set(PNX_ZIG_ARCH x86_64 CACHE STRING "The processor to build for")
set(PNX_ZIG_ABI gnu CACHE STRING "The target's ABI, as zig names it")
set(PNX_GLIBC_FLOOR 2.17 CACHE STRING "The oldest glibc the library must load on")
if(NOT PNX_ZIG)
  message(FATAL_ERROR "zig-linux-gnu.cmake needs -DPNX_ZIG=/path/to/zig (scripts/fetch-zig.sh)")
endif()
# Seen again by every try_compile.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PNX_ZIG PNX_ZIG_ARCH PNX_ZIG_ABI PNX_GLIBC_FLOOR)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${PNX_ZIG_ARCH})
set(PNX_ZIG_TARGET ${PNX_ZIG_ARCH}-linux-${PNX_ZIG_ABI}.${PNX_GLIBC_FLOOR})

# zig-linux-musl.cmake sets PNX_ZIG_LIBC to musl: the same build against
# zig's musl, whose library needs only musl's libc.so.
if(PNX_ZIG_LIBC STREQUAL "musl")
  set(PNX_ZIG_TARGET ${PNX_ZIG_ARCH}-linux-musl)
endif()

# CMake wants one program per tool, and zig is one program with subcommands:
# a wrapper each, beside zig, written once per target.
get_filename_component(PNX_ZIG_DIR "${PNX_ZIG}" DIRECTORY)
set(PNX_ZIG_WRAPPERS ${PNX_ZIG_DIR}/pnx-wrappers/${PNX_ZIG_TARGET})
foreach(tool cc c++ ar ranlib)
  if(tool MATCHES "^c")
    set(command "exec \"${PNX_ZIG}\" ${tool} -target ${PNX_ZIG_TARGET} \"$@\"")
  else()
    set(command "exec \"${PNX_ZIG}\" ${tool} \"$@\"")
  endif()
  set(wrapper ${PNX_ZIG_WRAPPERS}/${tool})
  if(NOT EXISTS ${wrapper})
    file(WRITE ${wrapper}.part "#!/bin/sh\n${command}\n")
    file(CHMOD ${wrapper}.part PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    file(RENAME ${wrapper}.part ${wrapper})
  endif()
endforeach()
set(CMAKE_C_COMPILER ${PNX_ZIG_WRAPPERS}/cc)
set(CMAKE_CXX_COMPILER ${PNX_ZIG_WRAPPERS}/c++)
# Zig makes __DATE__ an error, for reproducible builds; the library exports
# the date of its build on purpose.
set(CMAKE_C_FLAGS_INIT -Wno-date-time)
set(CMAKE_CXX_FLAGS_INIT -Wno-date-time)
set(CMAKE_AR ${PNX_ZIG_WRAPPERS}/ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${PNX_ZIG_WRAPPERS}/ranlib CACHE FILEPATH "")

# Zig brings its own libc headers and libraries for the target; nothing of
# the build machine's may be found instead.
set(CMAKE_FIND_ROOT_PATH ${PNX_ZIG_DIR}/lib)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
