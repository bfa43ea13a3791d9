# SPDX-License-Identifier: Apache-2.0
# The JUnit suite and the demo in Debian 11's own OpenJDK 17 and 11, in a
# Debian 11 root whose glibc (2.31) is older than this machine's: the jar's Linux
# library must load there, and the build machine's own one must be refused
# with both versions named. The library path is empty, so the library can
# only come from the jar.

if(NOT PNX_OLD_GLIBC_ROOT)
  # The root could not be made: a test that says why, rather than none.
  add_test(NAME old-glibc.debian11.root COMMAND bash -c "echo \"$0\"; exit 1" "${PNX_OLD_GLIBC_ROOT_ERROR}")
  set_tests_properties(old-glibc.debian11.root PROPERTIES LABELS "old-glibc;debian-root")
  return()
endif()

find_program(PNX_BWRAP bwrap REQUIRED)
set(PNX_IN_DEBIAN11 bash ${CMAKE_CURRENT_SOURCE_DIR}/java/in_debian_root.sh ${PNX_OLD_GLIBC_ROOT}
  ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR} --)
# Debian 11's own OpenJDK 17, and its 11: an old glibc and the oldest Java
# that the classes serve at once.
foreach(feature 17 11)
  set(java /usr/lib/jvm/java-${feature}-openjdk-amd64/bin/java)
  set(prefix old-glibc.debian11.jdk${feature})
  add_test(NAME ${prefix}.quick.plain
    COMMAND ${PNX_IN_DEBIAN11} bash ${CMAKE_CURRENT_SOURCE_DIR}/java/run_junit.sh plain quick
            ${java} ${PNX_JUNIT_CONSOLE_COPY} ${PNX_TEST_JAR} ${PNX_LIBRARY_JAR} "" ${PNX_TEST_JVM_FLAGS})
  add_test(NAME ${prefix}.demo.executableJar
    COMMAND ${PNX_IN_DEBIAN11} bash ${CMAKE_CURRENT_SOURCE_DIR}/java/run_demo_jar.sh ${java} ${PNX_DEMO_JAR})
  set_tests_properties(${prefix}.quick.plain ${prefix}.demo.executableJar PROPERTIES
    LABELS "old-glibc;debian-root" TIMEOUT 1800)
endforeach()
