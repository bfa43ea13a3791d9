# The JUnit suite in an arm64 JVM under qemu-aarch64, against the library
# jar, so that the arm64 library comes out of the jar through the loader.
# Labelled aarch64-jvm: the aarch64 half of scripts/run-tests.sh runs them,
# the Linux half leaves them.

find_program(PNX_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(PNX_ARM64_JAVA_CMD ${CMAKE_CURRENT_SOURCE_DIR}/aarch64/qemu_java.sh)
foreach(mode plain checkjni)
  # An empty library path: the library can only come from the jar.
  add_test(NAME aarch64-jvm.quick.${mode}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/java/run_junit.sh ${mode} quick
            ${PNX_ARM64_JAVA_CMD} ${PNX_JUNIT_CONSOLE} ${PNX_TEST_JAR} ${PNX_LIBRARY_JAR} ""
            -Dpnx.test.bundledPlatforms=${PNX_BUNDLED_LIST} -Dpnx.test.demoJar=${PNX_DEMO_JAR})
  set_tests_properties(aarch64-jvm.quick.${mode} PROPERTIES
    ENVIRONMENT "PNX_ARM64_ROOT=${PNX_ARM64_ROOT}" LABELS aarch64-jvm TIMEOUT 3600)
endforeach()
