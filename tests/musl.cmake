# SPDX-License-Identifier: Apache-2.0
# Tests of the library built for musl (zig-linux-musl.cmake), beside the
# JUnit suite in musl JVMs (musl_jvm.cmake): the native suite
# (tests/CMakeLists.txt), as static programs with zig's musl, natively or
# under qemu-user, whose cases the JVM suite does not all have (another
# thread's id, a process whose main thread has exited, another user's
# process); and the native that the jar ships for this processor, loaded by
# the loader of Debian's musl, unpacked into a root (scripts/fetch-musl-root.sh):
# its exports, its needs and both data items, which no JVM reads.

set(PNX_MUSL_ROOT "" CACHE PATH "Debian's musl for amd64 and arm64, unpacked (scripts/fetch-musl-root.sh)")
set(PNX_SHIPPED_JAR "" CACHE FILEPATH "The library jar whose musl native the tests load")
if(NOT PNX_MUSL_ROOT OR NOT PNX_SHIPPED_JAR)
  message(WARNING "PNX_MUSL_ROOT or PNX_SHIPPED_JAR not set: the shipped musl native is not tested")
  return()
endif()
set(platform linux-musl-${PNX_ZIG_ARCH})
# musl's libc.so is its loader too; run as a program, it loads the program
# named after it. Under qemu-user for another processor.
set(PNX_MUSL_LOADER ${CMAKE_CROSSCOMPILING_EMULATOR} ${PNX_MUSL_ROOT}/lib/ld-musl-${PNX_ZIG_ARCH}.so.1)
# zig links a program for musl statically unless told -dynamic, and a
# static musl program cannot dlopen.

set(shipped ${CMAKE_BINARY_DIR}/shipped/${platform}/libpnxprocess.so)
add_test(NAME shipped.extract.${platform}
  COMMAND bash -c "mkdir -p \"$(dirname \"$1\")\" && unzip -p \"$0\" \"$2\" >\"$1\" && [ -s \"$1\" ]"
          ${PNX_SHIPPED_JAR} ${shipped} com/velmora/toolbox/parnex/nativedkorrin/natives/${platform}/libpnxprocess.so)
set_tests_properties(shipped.extract.${platform} PROPERTIES FIXTURES_SETUP shipped_musl)

# The checks that every shipped native passes: the nine exports, and the two
# data items read by read_build_identity, here through musl's loader.
add_executable(pnxprocess_read_build_identity exports/read_build_identity.c)
target_link_options(pnxprocess_read_build_identity PRIVATE -dynamic)
target_link_libraries(pnxprocess_read_build_identity PRIVATE ${CMAKE_DL_LIBS} pnxprocess_warnings)
if(PNX_ZIG_ARCH STREQUAL "x86_64")
  set(PNX_MUSL_NM nm)
  set(PNX_MUSL_READELF readelf)
else()
  find_program(PNX_MUSL_NM ${PNX_ZIG_ARCH}-linux-gnu-nm REQUIRED)
  find_program(PNX_MUSL_READELF ${PNX_ZIG_ARCH}-linux-gnu-readelf REQUIRED)
endif()
list(JOIN PNX_MUSL_LOADER " " loader)
add_test(NAME exports.shipped.${platform}
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/exports/check_shipped_native.sh ${PNX_SHIPPED_JAR} ${platform}
          ${PNX_VERSION} "${PNX_BUILD_EPOCH}" "${loader} $<TARGET_FILE:pnxprocess_read_build_identity>"
          -- bash ${CMAKE_CURRENT_SOURCE_DIR}/exports/check_exports.sh {} ${CMAKE_CURRENT_SOURCE_DIR}/exports/exports.txt
             ${PNX_MUSL_NM} ${PNX_MUSL_READELF})
# Nothing beyond musl's libc.so: the C++ runtime is linked in.
add_test(NAME exports.shipped.${platform}.needsOnlyLibc
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/exports/check_needed.sh ${shipped} ${PNX_MUSL_READELF} libc.so)
set_tests_properties(exports.shipped.${platform} PROPERTIES LABELS exports)
set_tests_properties(exports.shipped.${platform}.needsOnlyLibc PROPERTIES LABELS exports FIXTURES_REQUIRED shipped_musl)
