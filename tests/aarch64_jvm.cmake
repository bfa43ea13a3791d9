# SPDX-License-Identifier: Apache-2.0
# The JUnit suite in an arm64 JVM under qemu-aarch64, against the library
# jar, so that the arm64 library comes out of the jar through the loader.
# Labelled aarch64-jvm and qemu: the aarch64 half of scripts/run-tests.sh runs
# them, the Linux half leaves them.

find_program(PNX_QEMU_AARCH64 qemu-aarch64 REQUIRED)
# The whole suite plain and interpreted (-Xint): under qemu, that took about
# 45 % less processor time than with the JIT (198 and 205 s in two runs, 348
# and 375 s with the JIT). Then, with the JIT, as users run it, and under the
# JNI checker, the part named natives, the classes that call the natives,
# which are what the checker checks. A limit of 1800 s ends a hang at 900 s,
# and leaves the rest for one run more.
pnx_add_jar_only_suites(aarch64-jvm ${CMAKE_CURRENT_SOURCE_DIR}/aarch64/qemu_java.sh "aarch64-jvm;qemu"
  "PNX_ARM64_ROOT=${PNX_ARM64_ROOT};PNX_JUNIT_JVM_ARGS=-Xint" 1800 plain -Dpnx.test.timeoutScale=4)
pnx_add_jar_only_suites(aarch64-jvm.natives ${CMAKE_CURRENT_SOURCE_DIR}/aarch64/qemu_java.sh "aarch64-jvm;qemu"
  "PNX_ARM64_ROOT=${PNX_ARM64_ROOT};PNX_JUNIT_CLASSES=${PNX_JUNIT_NATIVES_CLASSES}" 1800 checkjni
  -Dpnx.test.timeoutScale=4)

# The arm64 native as the jar ships it: its exports, read with the cross
# binutils, and its data items, read by a small program that zig builds for
# arm64 and qemu runs.
if(PNX_ZIG)
  set(reader ${CMAKE_CURRENT_BINARY_DIR}/read_build_identity-aarch64)
  add_custom_command(OUTPUT ${reader}
    COMMAND ${PNX_ZIG} cc -target aarch64-linux-gnu.${PNX_GLIBC_FLOOR} -O2
            ${CMAKE_CURRENT_SOURCE_DIR}/exports/read_build_identity.c -o ${reader} -ldl
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/exports/read_build_identity.c VERBATIM)
  add_custom_target(pnxprocess_read_build_identity_aarch64 ALL DEPENDS ${reader})
  find_program(PNX_AARCH64_NM aarch64-linux-gnu-nm REQUIRED)
  find_program(PNX_AARCH64_READELF aarch64-linux-gnu-readelf REQUIRED)
  add_test(NAME exports.shipped.linux-aarch64
    COMMAND ${PNX_SHIPPED_CHECK} linux-aarch64 ${PNX_VERSION} "${PNX_BUILD_EPOCH}"
            "${PNX_QEMU_AARCH64} -L /usr/aarch64-linux-gnu ${reader}"
            -- bash ${CMAKE_CURRENT_SOURCE_DIR}/exports/check_exports.sh {} ${CMAKE_CURRENT_SOURCE_DIR}/exports/exports.txt
               ${PNX_AARCH64_NM} ${PNX_AARCH64_READELF})
  set_tests_properties(exports.shipped.linux-aarch64 PROPERTIES LABELS "exports;aarch64-jvm;qemu")
endif()
