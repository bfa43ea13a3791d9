# SPDX-License-Identifier: Apache-2.0
# The jar users add to their class path: the host classes plus the native
# library for every platform built here, under natives/<os>-<arch>/ beside the
# classes, so that the classes can load their own copy.

set(PNX_NATIVES_PATH com/velmora/toolbox/parnex/nativedkorrin/natives)

set(PNX_LIBRARY_JAR ${CMAKE_BINARY_DIR}/pnxprocess-${PROJECT_VERSION}.jar)

set(PNX_JAR_STAGE ${CMAKE_BINARY_DIR}/jar-natives)
set(PNX_BUNDLED_PLATFORMS "")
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

# The Linux libraries in the jar are built by Zig's driver against glibc
# 2.17's symbol versions, with the C++ runtime linked in, so that they load
# on every glibc from 2.17 on. Without zig the build's own library goes in,
# which needs the glibc of the machine that built it.
set(PNX_GLIBC_FLOOR 2.17)
set(PNX_ZIG "" CACHE FILEPATH "zig, to build the jar's Linux libraries for glibc ${PNX_GLIBC_FLOOR} (scripts/fetch-zig.sh)")
if(PNX_ZIG)
  pnx_bundle_cross(linux-x86_64 zig-linux-gnu.cmake libpnxprocess.so ${CMAKE_STRIP}
    -DPNX_ZIG=${PNX_ZIG} -DPNX_ZIG_ARCH=x86_64 -DPNX_GLIBC_FLOOR=${PNX_GLIBC_FLOOR})
else()
  if(PNX_RELEASE)
    message(FATAL_ERROR "PNX_RELEASE: the jar's Linux libraries are built with zig: set -DPNX_ZIG"
      " (scripts/fetch-zig.sh prints one)")
  endif()
  message(WARNING "PNX_ZIG not set: the jar's linux-x86_64 library is this build's own, which needs this"
    " machine's glibc or a newer one")
  pnx_stage(linux-x86_64 $<TARGET_FILE:pnxprocess> libpnxprocess.so ${CMAKE_STRIP})
  list(APPEND PNX_STAGE_DEPENDS pnxprocess)
endif()

# pnx_bundle_option(VAR PLATFORM COMPILER DESCRIPTION): the option VAR that
# bundles PLATFORM, on by default where its cross compiler is installed, and
# always in a release (PNX_RELEASE), which must hold all three natives or not
# configure; a developer's build takes what it can build.
function(pnx_bundle_option var platform compiler description)
  find_program(PNX_${platform}_CXX ${compiler})
  if(PNX_${platform}_CXX OR PNX_RELEASE)
    option(${var} "${description}" ON)
  else()
    option(${var} "${description}" OFF)
  endif()
  if(PNX_RELEASE AND NOT ${var})
    message(FATAL_ERROR "PNX_RELEASE: the jar must hold ${platform}, but ${var} is OFF. A developer's build"
      " caches it OFF where it cannot build ${platform}: configure the release in a folder of its own"
      " (scripts/run-tests.sh and scripts/install-maven.sh use build-release), or give -D${var}=ON.")
  endif()
  if(NOT PNX_${platform}_CXX AND PNX_RELEASE)
    message(FATAL_ERROR "PNX_RELEASE: the jar must hold ${platform}, and ${compiler} not found")
  elseif(NOT PNX_${platform}_CXX AND NOT ${var})
    message(WARNING "${compiler} not found: the jar holds no library for ${platform}")
  endif()
endfunction()

pnx_bundle_option(PNX_BUNDLE_WINDOWS_DLL windows-x86_64 x86_64-w64-mingw32-g++-posix
  "Cross-build pnxprocess.dll with MinGW-w64 and put it in the jar")
if(PNX_BUNDLE_WINDOWS_DLL)
  find_program(PNX_MINGW_STRIP x86_64-w64-mingw32-strip REQUIRED)
  pnx_bundle_cross(windows-x86_64 mingw-w64-x86_64.cmake pnxprocess.dll ${PNX_MINGW_STRIP})
endif()

# With zig, the arm64 library needs only the cross binutils' strip; without
# it, the cross compiler.
if(PNX_ZIG)
  set(PNX_AARCH64_TOOL aarch64-linux-gnu-strip)
else()
  set(PNX_AARCH64_TOOL aarch64-linux-gnu-g++)
endif()
pnx_bundle_option(PNX_BUNDLE_LINUX_AARCH64 linux-aarch64 ${PNX_AARCH64_TOOL}
  "Cross-build libpnxprocess.so for Linux on 64-bit ARM and put it in the jar")
if(PNX_BUNDLE_LINUX_AARCH64)
  find_program(PNX_AARCH64_STRIP aarch64-linux-gnu-strip REQUIRED)
  if(PNX_ZIG)
    pnx_bundle_cross(linux-aarch64 zig-linux-gnu.cmake libpnxprocess.so ${PNX_AARCH64_STRIP}
      -DPNX_ZIG=${PNX_ZIG} -DPNX_ZIG_ARCH=aarch64 -DPNX_GLIBC_FLOOR=${PNX_GLIBC_FLOOR})
  else()
    pnx_bundle_cross(linux-aarch64 aarch64-linux-gnu.cmake libpnxprocess.so ${PNX_AARCH64_STRIP})
  endif()
endif()

# The other glibc processors, built by zig alone, from the same sources and
# with the same toolchain file as linux-x86_64 and linux-aarch64, each
# stripped with its own binutils' strip.
# pnx_bundle_zig_glibc(PLATFORM ZIG-ARCH ZIG-ABI ZIG-GLIBC FLOOR STRIP): the
# library for PLATFORM, built for glibc ZIG-GLIBC and checked against FLOOR,
# its oldest glibc (PNX_GLIBC_FLOOR_<PLATFORM>); PNX_GLIBC_PROCESSORS lists
# them, for the tests. On in a release, and wherever zig and STRIP are here.
set(PNX_GLIBC_PROCESSORS "")
function(pnx_bundle_zig_glibc platform arch abi zig_glibc floor strip)
  string(TOUPPER "PNX_BUNDLE_${platform}" var)
  string(REPLACE "-" "_" var ${var})
  if(NOT PNX_ZIG)
    option(${var} "Build libpnxprocess.so for ${platform} with zig and put it in the jar" OFF)
    return()
  endif()
  pnx_bundle_option(${var} ${platform} ${strip}
    "Build libpnxprocess.so for ${platform} with zig and put it in the jar")
  if(NOT ${var})
    return()
  endif()
  find_program(PNX_${platform}_STRIP ${strip} REQUIRED)
  pnx_bundle_cross(${platform} zig-linux-gnu.cmake libpnxprocess.so ${PNX_${platform}_STRIP}
    -DPNX_ZIG=${PNX_ZIG} -DPNX_ZIG_ARCH=${arch} -DPNX_ZIG_ABI=${abi} -DPNX_GLIBC_FLOOR=${zig_glibc})
  set(PNX_GLIBC_PROCESSORS ${PNX_GLIBC_PROCESSORS} ${platform} PARENT_SCOPE)
  set(PNX_GLIBC_FLOOR_${platform} ${floor} PARENT_SCOPE)
  set(PNX_ZIG_TARGET_${platform} ${arch}-linux-${abi}.${zig_glibc} PARENT_SCOPE)
  set(PNX_BUNDLED_PLATFORMS ${PNX_BUNDLED_PLATFORMS} PARENT_SCOPE)
  set(PNX_STAGE_COMMANDS ${PNX_STAGE_COMMANDS} PARENT_SCOPE)
  set(PNX_STAGE_DEPENDS ${PNX_STAGE_DEPENDS} PARENT_SCOPE)
endfunction()
# ARMv7 hard float, as Debian's armhf.
pnx_bundle_zig_glibc(linux-arm arm gnueabihf ${PNX_GLIBC_FLOOR} ${PNX_GLIBC_FLOOR} arm-linux-gnueabihf-strip)
# 32-bit x86, as Debian's i386: this machine's own binutils read and strip it.
pnx_bundle_zig_glibc(linux-x86 x86 gnu ${PNX_GLIBC_FLOOR} ${PNX_GLIBC_FLOOR} strip)
# zig has no glibc 2.17 for little-endian POWER, whose first glibc it is:
# built against 2.19, and checked to need no symbol version above 2.17.
pnx_bundle_zig_glibc(linux-ppc64le powerpc64le gnu 2.19 ${PNX_GLIBC_FLOOR} powerpc64le-linux-gnu-strip)
# IBM Z, big-endian.
pnx_bundle_zig_glibc(linux-s390x s390x gnu ${PNX_GLIBC_FLOOR} ${PNX_GLIBC_FLOOR} s390x-linux-gnu-strip)
# RISC-V 64, whose first glibc is 2.27.
pnx_bundle_zig_glibc(linux-riscv64 riscv64 gnu 2.27 2.27 riscv64-linux-gnu-strip)

# The musl libraries, for a Linux whose C library is musl (Alpine): the same
# sources built by zig against its musl (zig-linux-musl.cmake), with the C++
# runtime linked in, so that they need only musl's libc.so. With zig only.
if(PNX_ZIG)
  pnx_bundle_cross(linux-musl-x86_64 zig-linux-musl.cmake libpnxprocess.so ${CMAKE_STRIP}
    -DPNX_ZIG=${PNX_ZIG} -DPNX_ZIG_ARCH=x86_64)
  if(PNX_BUNDLE_LINUX_AARCH64)
    pnx_bundle_cross(linux-musl-aarch64 zig-linux-musl.cmake libpnxprocess.so ${PNX_AARCH64_STRIP}
      -DPNX_ZIG=${PNX_ZIG} -DPNX_ZIG_ARCH=aarch64)
  endif()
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
  "Implementation-Version: ${PROJECT_VERSION}\nImplementation-Vendor: ${PNX_VENDOR}\n")
# The classes and the natives in one jar, made afresh, so that every entry
# carries the build's time (PNX_JAR_DATE_ARGS).
add_custom_command(OUTPUT ${PNX_LIBRARY_JAR}
  ${PNX_STAGE_COMMANDS}
  COMMAND ${CMAKE_COMMAND} -E chdir ${PNX_JAR_STAGE} ${CMAKE_COMMAND} -E tar xf ${PNX_CLASSES_JAR}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${PNX_JAR_STAGE}/META-INF/MANIFEST.MF ${PNX_LIBRARY_JAR}
  COMMAND ${Java_JAR_EXECUTABLE} --create ${PNX_JAR_DATE_ARGS} --file ${PNX_LIBRARY_JAR}
          --manifest=${PNX_LIBRARY_MANIFEST} --module-version=${PROJECT_VERSION} -C ${PNX_JAR_STAGE} .
  DEPENDS pnxprocess_java ${PNX_CLASSES_JAR} ${PNX_STAGE_DEPENDS} ${PNX_LIBRARY_MANIFEST}
  COMMENT "Assembling pnxprocess-${PROJECT_VERSION}.jar with ${PNX_BUNDLED_PLATFORMS}"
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
  elseif(DEFINED PNX_GLIBC_FLOOR_${platform})
    set(needs "glibc ${PNX_GLIBC_FLOOR_${platform}} and later")
  else()
    set(needs "glibc ${PNX_GLIBC_FLOOR} and later")
  endif()
  string(APPEND PNX_USAGE_NATIVES "                                    ${platform}: ${needs}\n")
endforeach()
if(NOT PNX_RELEASE)
  string(APPEND PNX_USAGE_NATIVES "                                  (a developer's build: a release holds every\n"
    "                                  native; this one, what its machine could build)\n")
endif()
string(REGEX REPLACE "\n$" "" PNX_USAGE_NATIVES "${PNX_USAGE_NATIVES}")
configure_file(${PROJECT_SOURCE_DIR}/java/USAGE.txt ${CMAKE_BINARY_DIR}/USAGE.txt @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/USAGE.txt DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME README)

# The demo runs as java -jar: its manifest names the library jar beside it.
set(PNX_DEMO_MANIFEST ${CMAKE_BINARY_DIR}/pnxprocess-demo.mf)
file(WRITE ${PNX_DEMO_MANIFEST}
  "Main-Class: PnxDemo\nClass-Path: pnxprocess-${PROJECT_VERSION}.jar\nEnable-Native-Access: ALL-UNNAMED\n")
add_jar(pnxprocess_demo
  SOURCES demo/PnxDemo.java
  INCLUDE_JARS pnxprocess_java
  MANIFEST ${PNX_DEMO_MANIFEST}
  OUTPUT_NAME pnxprocess-demo
)
add_dependencies(pnxprocess_demo pnxprocess_library_jar)
include(${PROJECT_SOURCE_DIR}/cmake/maven_artifact.cmake)
