# SPDX-License-Identifier: Apache-2.0
# The jar users add to their class path: the host classes plus the native
# library for every platform built here, under natives/<os>-<arch>/ beside the
# classes, so that the classes can load their own copy.

set(PNX_NATIVES_PATH com/velmora/toolbox/parnex/nativedkorrin/natives)

set(PNX_LIBRARY_JAR ${CMAKE_BINARY_DIR}/pnxprocess-${PNX_VERSION}.jar)

set(PNX_JAR_STAGE ${CMAKE_BINARY_DIR}/jar-natives)
set(PNX_BUNDLED_PLATFORMS "")
set(PNX_LEFT_OUT "")
set(PNX_STAGE_COMMANDS
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${PNX_JAR_STAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PNX_JAR_STAGE}/META-INF
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${PNX_JAR_STAGE}/META-INF/
)
set(PNX_STAGE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

# pnx_stage(PLATFORM FILE NAME STRIP): puts the library FILE, stripped with
# STRIP, into the jar as natives/PLATFORM/NAME. The loader checks its copy
# against the size and CRC-32 that the jar records for the entry. The copies
# in the jar go without debug information; the exports stay.
macro(pnx_stage platform file name strip)
  set(staged ${PNX_JAR_STAGE}/${PNX_NATIVES_PATH}/${platform})
  list(APPEND PNX_BUNDLED_PLATFORMS ${platform})
  list(APPEND PNX_STAGE_COMMANDS
    COMMAND ${CMAKE_COMMAND} -E make_directory ${staged}
    COMMAND ${CMAKE_COMMAND} -E copy ${file} ${staged}/${name}
    # strip stamps a PE file with the time, which SOURCE_DATE_EPOCH overrides.
    COMMAND ${PNX_WITH_BUILD_EPOCH} ${strip} --strip-unneeded ${staged}/${name})
endmacro()

# pnx_bundle_cross(PLATFORM TOOLCHAIN FILE STRIP [CMAKE-ARG...]): cross-builds
# this same tree with the toolchain file and the arguments into
# cross-PLATFORM-TOOLCHAIN/ and puts the library FILE, stripped with STRIP, into the jar
# under natives/PLATFORM/.
include(ExternalProject)
function(pnx_bundle_cross platform toolchain file strip)
  # A directory per toolchain: a build once configured keeps its compiler.
  get_filename_component(toolchain_name ${toolchain} NAME_WE)
  set(dir ${CMAKE_BINARY_DIR}/cross-${platform}-${toolchain_name})
  # A compiler launcher of the user's own (ccache) serves the cross builds too.
  set(launchers "")
  foreach(lang C CXX)
    if(DEFINED CACHE{CMAKE_${lang}_COMPILER_LAUNCHER})
      list(APPEND launchers "-DCMAKE_${lang}_COMPILER_LAUNCHER:STRING=$CACHE{CMAKE_${lang}_COMPILER_LAUNCHER}")
    endif()
  endforeach()
  ExternalProject_Add(pnxprocess_${platform}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${dir}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/${toolchain}
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DPNX_BUILD_TESTS=OFF
      -DJAVA_HOME=${JAVA_HOME}
      -DPNX_SOURCE_DATE_EPOCH=${PNX_BUILD_EPOCH}
      -DPNX_JAR_VERSION=${PNX_VERSION}
      ${ARGN}
    CMAKE_CACHE_ARGS ${launchers}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target pnxprocess
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${dir}/${file} ${dir}/pnxprocess.map
  )
  pnx_stage(${platform} ${dir}/${file} ${file} ${strip})
  set(PNX_BUNDLED_PLATFORMS ${PNX_BUNDLED_PLATFORMS} PARENT_SCOPE)
  set(PNX_STAGE_COMMANDS ${PNX_STAGE_COMMANDS} PARENT_SCOPE)
  set(PNX_STAGE_DEPENDS ${PNX_STAGE_DEPENDS} pnxprocess_${platform} ${dir}/${file} PARENT_SCOPE)
endfunction()

# Every row of platforms.tsv (PNX_PLATFORMS, cmake/platforms.cmake), in its
# order. The Linux libraries are built by Zig's driver for their zig_target,
# against the symbol versions of the glibc that it names, with the C++
# runtime linked in, so that they load on every glibc from their glibc_floor
# on; the musl ones against musl (zig-linux-musl.cmake). Without zig, the one
# glibc row that no option bundles takes the build's own library, which needs
# the glibc of the machine that built it; a row whose binutils have a
# toolchain file of their own (cmake/aarch64-linux-gnu.cmake) is built with
# that cross compiler; the others are left out. The Windows DLL is
# cross-built with MinGW-w64.
set(PNX_GLIBC_FLOOR ${PNX_PLATFORM_linux-x86_64_glibc_floor})
set(PNX_ZIG "" CACHE FILEPATH "zig, to build the jar's Linux libraries for glibc ${PNX_GLIBC_FLOOR} (scripts/fetch-zig.sh)")
if(NOT PNX_ZIG AND PNX_RELEASE)
  message(FATAL_ERROR "PNX_RELEASE: the jar's Linux libraries are built with zig: set -DPNX_ZIG"
    " (scripts/fetch-zig.sh prints one)")
endif()

# pnx_bundle_option(VAR PLATFORM COMPILER DESCRIPTION): the option VAR that
# bundles PLATFORM. A release (PNX_RELEASE) must hold every native of
# platforms.tsv or not configure, so there it is always on. A developer's
# build leaves it off unless it is given, so that its jar holds the same
# natives on every machine, whatever cross compilers are installed: without
# zig, this build's own library alone, which its tests run. The release check
# builds and runs every one. An option given ON that cannot be built stops
# the configure.
function(pnx_bundle_option var platform compiler description)
  find_program(PNX_${platform}_CXX ${compiler})
  if(PNX_RELEASE)
    option(${var} "${description}" ON)
  else()
    option(${var} "${description}" OFF)
  endif()
  if(PNX_RELEASE AND NOT ${var})
    message(FATAL_ERROR "PNX_RELEASE: the jar must hold ${platform}, but ${var} is OFF. A developer's build"
      " caches it OFF: configure the release in a folder of its own"
      " (scripts/run-tests.sh and scripts/install-maven.sh use build-release), or give -D${var}=ON.")
  endif()
  if(NOT PNX_${platform}_CXX AND PNX_RELEASE)
    message(FATAL_ERROR "PNX_RELEASE: the jar must hold ${platform}, and ${compiler} not found")
  elseif(NOT PNX_${platform}_CXX AND ${var})
    message(FATAL_ERROR "${var} is ON, and ${compiler} not found: install it, or give -D${var}=OFF")
  endif()
endfunction()

# PNX_GLIBC_PROCESSORS: the bundled natives that a Debian root of their own
# processor tests (root_suite), for the tests.
set(PNX_GLIBC_PROCESSORS "")
set(pnx_options_seen "")
foreach(platform IN LISTS PNX_PLATFORMS)
  set(libc ${PNX_PLATFORM_${platform}_libc})
  set(option ${PNX_PLATFORM_${platform}_bundle_option})
  set(prefix ${PNX_PLATFORM_${platform}_binutils})
  string(REGEX REPLACE "-$" "" triple "${prefix}")
  # Its strip: the table's, else its binutils' strip, else this machine's.
  set(strip_program ${PNX_PLATFORM_${platform}_strip})
  if(NOT strip_program AND prefix)
    set(strip_program ${prefix}strip)
  endif()
  set(description "Build the native for ${platform} (${PNX_PLATFORM_${platform}_processor}) and put it in the jar")
  # The toolchain, the library's file, and the tool without which the
  # option is off by default: the compiler, or with zig the strip.
  set(file libpnxprocess.so)
  set(args "")
  if(libc STREQUAL "msvcrt")
    string(REGEX REPLACE "^windows-" "mingw-w64-" toolchain "${platform}.cmake")
    set(file pnxprocess.dll)
    set(tool ${prefix}g++-posix)
  elseif(PNX_ZIG)
    string(REGEX MATCH "^([^-]+)-linux-([^.]+)[.]?(.*)$" matched "${PNX_PLATFORM_${platform}_zig_target}")
    if(NOT matched)
      message(FATAL_ERROR "platforms.tsv: ${platform}'s zig_target is not ARCH-linux-ABI[.GLIBC]")
    endif()
    set(args -DPNX_ZIG=${PNX_ZIG} -DPNX_ZIG_ARCH=${CMAKE_MATCH_1})
    if(libc STREQUAL "musl")
      set(toolchain zig-linux-musl.cmake)
    else()
      set(toolchain zig-linux-gnu.cmake)
      list(APPEND args -DPNX_ZIG_ABI=${CMAKE_MATCH_2} -DPNX_GLIBC_FLOOR=${CMAKE_MATCH_3})
    endif()
    if(strip_program)
      set(tool ${strip_program})
    else()
      set(tool ${CMAKE_STRIP})
    endif()
  elseif(libc STREQUAL "glibc" AND NOT option)
    message(WARNING "PNX_ZIG not set: the jar's ${platform} library is this build's own, which needs this"
      " machine's glibc or a newer one")
    pnx_stage(${platform} $<TARGET_FILE:pnxprocess> ${file} ${CMAKE_STRIP})
    list(APPEND PNX_STAGE_DEPENDS pnxprocess)
    continue()
  elseif(libc STREQUAL "glibc" AND prefix AND EXISTS ${PROJECT_SOURCE_DIR}/cmake/${triple}.cmake)
    set(toolchain ${triple}.cmake)
    set(tool ${prefix}g++)
  else()
    if(option AND NOT option IN_LIST pnx_options_seen)
      option(${option} "${description}" OFF)
      list(APPEND pnx_options_seen ${option})
    endif()
    list(APPEND PNX_LEFT_OUT "${platform} (-DPNX_ZIG)")
    continue()
  endif()
  # The first row that names an option defines it; a later one follows it.
  if(option AND NOT option IN_LIST pnx_options_seen)
    pnx_bundle_option(${option} ${platform} ${tool} "${description}")
    list(APPEND pnx_options_seen ${option})
  endif()
  if(option AND NOT ${option})
    list(APPEND PNX_LEFT_OUT "${platform} (-D${option}=ON)")
    continue()
  endif()
  if(strip_program)
    # PNX_STRIP_aarch64-linux-gnu for aarch64-linux-gnu-strip, PNX_STRIP_llvm for llvm-strip.
    string(REGEX REPLACE "-?strip$" "" strip_name "${strip_program}")
    find_program(PNX_STRIP_${strip_name} ${strip_program} REQUIRED)
    set(strip ${PNX_STRIP_${strip_name}})
  else()
    set(strip ${CMAKE_STRIP})
  endif()
  pnx_bundle_cross(${platform} ${toolchain} ${file} ${strip} ${args})
  if(libc STREQUAL "glibc" AND platform IN_LIST PNX_ROOT_PLATFORMS)
    list(APPEND PNX_GLIBC_PROCESSORS ${platform})
  endif()
endforeach()
if(PNX_LEFT_OUT)
  list(JOIN PNX_BUNDLED_PLATFORMS ", " bundled)
  list(JOIN PNX_LEFT_OUT ", " left_out)
  message(STATUS "A developer's build, pnxprocess-${PNX_VERSION}.jar: it holds ${bundled}; a release holds"
    " every native, this jar leaves out ${left_out}")
endif()

# META-INF/THIRD-PARTY: what the natives carry of their toolchains, with
# its licence; the SBOM reads the same components from the table beside it.
set(PNX_THIRD_PARTY_TABLE ${PNX_JAR_STAGE}.components.tsv)
find_path(PNX_BOOST_INCLUDE_DIR boost/version.hpp HINTS ${Boost_INCLUDE_DIRS} REQUIRED)
list(APPEND PNX_STAGE_COMMANDS
  COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/third_party_notices.sh ${PNX_JAR_STAGE}/META-INF/THIRD-PARTY
          ${PNX_THIRD_PARTY_TABLE} zig=${PNX_ZIG} ${PNX_BOOST_INCLUDE_DIR} ${PNX_BUNDLED_PLATFORMS})
list(APPEND PNX_STAGE_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/third_party_notices.sh)

get_target_property(PNX_CLASSES_JAR pnxprocess_java JAR_FILE)
# The manifest names the product and its version, the module carries the
# version too, both from project(); the vendor is the Maven group the
# artifact is published under.
set(PNX_VENDOR com.velmora.toolbox.parnex)
set(PNX_LIBRARY_MANIFEST ${CMAKE_BINARY_DIR}/pnxprocess.mf)
file(WRITE ${PNX_LIBRARY_MANIFEST} "Implementation-Title: ${PROJECT_NAME}\n"
  "Implementation-Version: ${PNX_VERSION}\nImplementation-Vendor: ${PNX_VENDOR}\n")
# The classes and the natives in one jar, made afresh, so that every entry
# carries the build's time (PNX_JAR_DATE_ARGS).
add_custom_command(OUTPUT ${PNX_LIBRARY_JAR}
  ${PNX_STAGE_COMMANDS}
  COMMAND ${CMAKE_COMMAND} -E chdir ${PNX_JAR_STAGE} ${CMAKE_COMMAND} -E tar xf ${PNX_CLASSES_JAR}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${PNX_JAR_STAGE}/META-INF/MANIFEST.MF ${PNX_LIBRARY_JAR}
  COMMAND ${Java_JAR_EXECUTABLE} --create ${PNX_JAR_DATE_ARGS} --file ${PNX_LIBRARY_JAR}
          --manifest=${PNX_LIBRARY_MANIFEST} --module-version=${PNX_VERSION} -C ${PNX_JAR_STAGE} .
  DEPENDS pnxprocess_java ${PNX_CLASSES_JAR} ${PNX_STAGE_DEPENDS} ${PNX_LIBRARY_MANIFEST}
  COMMENT "Assembling pnxprocess-${PNX_VERSION}.jar with ${PNX_BUNDLED_PLATFORMS}"
  VERBATIM
)
add_custom_target(pnxprocess_library_jar ALL DEPENDS ${PNX_LIBRARY_JAR})
install(FILES ${PNX_LIBRARY_JAR} DESTINATION ${CMAKE_INSTALL_DATADIR}/java)
# The usage note of the install, share/doc/pnxprocess/README, names the
# natives that this build put into the jar, each with the oldest C library
# it needs: a developer's build holds fewer than a release, and without zig
# its Linux library needs this machine's glibc.
set(PNX_USAGE_NATIVES "")
foreach(platform IN LISTS PNX_BUNDLED_PLATFORMS)
  if(platform MATCHES "^linux-musl-")
    set(needs "musl")
  elseif(platform MATCHES "^windows-")
    set(needs "Windows x64")
  elseif(NOT PNX_ZIG)
    set(needs "the glibc and libstdc++ of the toolchain here, or newer")
  else()
    set(needs "glibc ${PNX_PLATFORM_${platform}_glibc_floor} and later")
  endif()
  string(APPEND PNX_USAGE_NATIVES "                                    ${platform}: ${needs}\n")
endforeach()
if(NOT PNX_RELEASE)
  string(APPEND PNX_USAGE_NATIVES "                                  (a developer's build: a release holds every\n"
    "                                  native; this one, those its options name)\n")
endif()
string(REGEX REPLACE "\n$" "" PNX_USAGE_NATIVES "${PNX_USAGE_NATIVES}")
configure_file(${PROJECT_SOURCE_DIR}/java/USAGE.txt ${CMAKE_BINARY_DIR}/USAGE.txt @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/USAGE.txt DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME README)

# The demo runs as java -jar: its manifest names the library jar beside it.
set(PNX_DEMO_MANIFEST ${CMAKE_BINARY_DIR}/pnxprocess-demo.mf)
file(WRITE ${PNX_DEMO_MANIFEST}
  "Main-Class: PnxDemo\nClass-Path: pnxprocess-${PNX_VERSION}.jar\nEnable-Native-Access: ALL-UNNAMED\n")
add_jar(pnxprocess_demo
  SOURCES demo/PnxDemo.java
  INCLUDE_JARS pnxprocess_java
  MANIFEST ${PNX_DEMO_MANIFEST}
  OUTPUT_NAME pnxprocess-demo
)
add_dependencies(pnxprocess_demo pnxprocess_library_jar)
include(${PROJECT_SOURCE_DIR}/cmake/maven_artifact.cmake)
