# SPDX-License-Identifier: Apache-2.0
# Tests of a Linux library cross-built for another processor, run under the
# toolchain's emulator: the native tests. The exported interface of the
# library the jar ships for that processor, and the JVM suite, run from the
# native build, against the jar (aarch64_jvm.cmake).

if(CMAKE_CROSSCOMPILING_EMULATOR)
  # The liveness tests start a helper program built for the emulated
  # processor; it must go through the emulator as well.
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " PNX_EMULATOR_COMMAND)
  set_tests_properties(native.pnxprocess_native_tests PROPERTIES
    ENVIRONMENT "PNX_HELPER_EMULATOR=${PNX_EMULATOR_COMMAND}")
endif()

if(PNX_ZIG_LIBC STREQUAL "musl")
  include(musl.cmake)
endif()
