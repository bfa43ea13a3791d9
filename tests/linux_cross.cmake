# Tests of a Linux library cross-built for another processor, run under the
# toolchain's emulator: the exported interface, read with the cross tools,
# and the native tests. The JVM suite for that processor runs from the
# native build, against the jar (aarch64_jvm.cmake).

add_test(NAME exports.DynamicSymbols
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/exports/check_exports.sh
          $<TARGET_FILE:pnxprocess> ${CMAKE_CURRENT_SOURCE_DIR}/exports/exports.txt ${CMAKE_NM} ${CMAKE_READELF})

if(CMAKE_CROSSCOMPILING_EMULATOR)
  # The liveness tests start a helper program built for the emulated
  # processor; it must go through the emulator as well.
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " PNX_EMULATOR_COMMAND)
  set_tests_properties(native.pnxprocess_native_tests PROPERTIES
    ENVIRONMENT "PNX_HELPER_EMULATOR=${PNX_EMULATOR_COMMAND}")
endif()
