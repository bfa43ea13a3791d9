# SPDX-License-Identifier: Apache-2.0
# Jars from Maven Central that the build compiles against or the tests run
# with, each pinned to a version and its SHA-256, and fetched once into a
# cache outside the source tree. None of them goes into the library's jar.
#
# PNX_MAVEN_REPOSITORY chooses the repository to fetch from (a team's mirror
# of Central); PNX_MAVEN_JAR_CACHE where they are kept: by default
# PNX_CACHE_DIR, else XDG_CACHE_HOME/pnxprocess, else ~/.cache/pnxprocess,
# as the scripts use, under maven-jars/ in Maven's own layout.

set(PNX_MAVEN_REPOSITORY "https://repo.maven.apache.org/maven2" CACHE STRING
  "The Maven repository that the build's pinned jars come from")
if(DEFINED ENV{PNX_CACHE_DIR})
  set(pnx_cache "$ENV{PNX_CACHE_DIR}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(pnx_cache "$ENV{XDG_CACHE_HOME}/pnxprocess")
else()
  set(pnx_cache "$ENV{HOME}/.cache/pnxprocess")
endif()
set(PNX_MAVEN_JAR_CACHE "${pnx_cache}/maven-jars" CACHE PATH "Where the build's pinned Maven jars are kept")

# pnx_maven_jar(VAR group:artifact:version SHA256): sets VAR to the jar's
# path, fetching it first unless a jar with that SHA-256 is there. A jar that
# does not match is removed and the configure fails, naming both hashes.
function(pnx_maven_jar var coordinates sha256)
  string(REPLACE ":" ";" parts "${coordinates}")
  list(GET parts 0 group)
  list(GET parts 1 artifact)
  list(GET parts 2 version)
  string(REPLACE "." "/" group_path "${group}")
  set(relative "${group_path}/${artifact}/${version}/${artifact}-${version}.jar")
  set(jar "${PNX_MAVEN_JAR_CACHE}/${relative}")
  if(EXISTS "${jar}")
    file(SHA256 "${jar}" actual)
  endif()
  if(NOT actual STREQUAL sha256)
    # A name of its own while it downloads, so that two configures at once
    # never see each other's half-written file.
    string(RANDOM LENGTH 12 part)
    file(DOWNLOAD "${PNX_MAVEN_REPOSITORY}/${relative}" "${jar}.${part}.part" STATUS status)
    list(GET status 0 code)
    if(NOT code EQUAL 0)
      file(REMOVE "${jar}.${part}.part")
      list(GET status 1 why)
      message(FATAL_ERROR "Could not fetch ${coordinates} from ${PNX_MAVEN_REPOSITORY}/${relative}: ${why}."
        " Set -DPNX_MAVEN_REPOSITORY=URL to a mirror of Maven Central, or put the jar at ${jar}.")
    endif()
    file(SHA256 "${jar}.${part}.part" actual)
    if(NOT actual STREQUAL sha256)
      file(REMOVE "${jar}.${part}.part")
      message(FATAL_ERROR "${coordinates} from ${PNX_MAVEN_REPOSITORY} has the SHA-256 ${actual},"
        " not the pinned ${sha256}: it was not kept.")
    endif()
    file(RENAME "${jar}.${part}.part" "${jar}")
  endif()
  set(${var} "${jar}" PARENT_SCOPE)
endfunction()

# Micrometer, which the jar's MeterBinder implements: an optional dependency
# of the artifact, needed only to compile and by an application that binds it.
# Its API jar is compiled against; commons, observation and jspecify are what
# micrometer-core's own signatures and annotations name.
set(PNX_MICROMETER_VERSION 1.17.2)
pnx_maven_jar(PNX_MICROMETER_CORE_JAR io.micrometer:micrometer-core:${PNX_MICROMETER_VERSION}
  e28ddecbd27477cc7020defd1c2061a3d8b6b2e543d90856186711fe7f346532)
pnx_maven_jar(pnx_commons io.micrometer:micrometer-commons:${PNX_MICROMETER_VERSION}
  af8c85e879025ce30c381e6810e14c4f52b4150894e36c815860d14763271348)
pnx_maven_jar(pnx_observation io.micrometer:micrometer-observation:${PNX_MICROMETER_VERSION}
  d3ff53cfa0532dc1af0de349073f9aeb985e01f4b88c1d904350178805859695)
pnx_maven_jar(pnx_jspecify org.jspecify:jspecify:1.0.1
  070d75f261fe4c5b8202508366715f7f2d4660f88c8ef7e6d3575e48c9683b66)
set(PNX_MICROMETER_COMPILE_JARS ${PNX_MICROMETER_CORE_JAR} ${pnx_commons} ${pnx_observation} ${pnx_jspecify})
