# SPDX-License-Identifier: Apache-2.0
# cmake -P test of pnx_jdks_to_run: JDKs come out ordered by version, one per
# version, whatever their paths sort as. Fake launchers print only the
# property line that the function reads.
cmake_minimum_required(VERSION 3.25)
set(root ${WORK}/jvm)
file(REMOVE_RECURSE ${root})
foreach(jdk "java-26-openjdk-amd64:26" "temurin-25-jdk-amd64:25" "java-17-openjdk-amd64:17"
            "java-9-old:9" "amazon-corretto-100:100" "another-25:25")
  string(REPLACE ":" ";" parts "${jdk}")
  list(GET parts 0 name)
  list(GET parts 1 version)
  file(WRITE ${root}/${name}/bin/java "#!/bin/sh\necho '    java.version = ${version}.0.1' >&2\n")
  file(CHMOD ${root}/${name}/bin/java PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endforeach()

set(Java_VERSION_MAJOR 17)
set(Java_JAVA_EXECUTABLE /usr/bin/java)
set(PNX_JVM_ROOT ${root})
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/newer_jdks.cmake)
pnx_jdks_to_run(jdks 25)
set(expected "jdk17=/usr/bin/java;jdk25=${root}/another-25/bin/java;jdk26=${root}/java-26-openjdk-amd64/bin/java;jdk100=${root}/amazon-corretto-100/bin/java")
if(NOT jdks STREQUAL expected)
  message(FATAL_ERROR "got\n  ${jdks}\nexpected\n  ${expected}")
endif()
list(GET jdks -1 newest)
message(STATUS "newest: ${newest}")
