# The JUnit suite in an arm64 JVM under qemu-aarch64, against the library
# jar, so that the arm64 library comes out of the jar through the loader.
# Labelled aarch64-jvm: the aarch64 half of scripts/run-tests.sh runs them,
# the Linux half leaves them.

find_program(PNX_QEMU_AARCH64 qemu-aarch64 REQUIRED)
pnx_add_jar_only_suites(aarch64-jvm ${CMAKE_CURRENT_SOURCE_DIR}/aarch64/qemu_java.sh aarch64-jvm
  "PNX_ARM64_ROOT=${PNX_ARM64_ROOT}" 3600 "plain;checkjni")
