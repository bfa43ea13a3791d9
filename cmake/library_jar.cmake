# The jar users add to their class path: the host classes plus the native
# library for every platform built here, under natives/<os>-<arch>/ beside the
# classes, so that the classes can load their own copy.

set(PNX_NATIVES_PATH com/velmora/toolbox/parnex/nativedkorrin/natives)
set(PNX_LIBRARY_JAR ${CMAKE_BINARY_DIR}/pnxprocess-${PROJECT_VERSION}.jar)

set(PNX_JAR_STAGE ${CMAKE_BINARY_DIR}/jar-natives)
set(PNX_BUNDLED_PLATFORMS linux-x86_64)
set(PNX_STAGE_COMMANDS
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${PNX_JAR_STAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PNX_JAR_STAGE}/${PNX_NATIVES_PATH}/linux-x86_64
          ${PNX_JAR_STAGE}/META-INF
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${PNX_JAR_STAGE}/META-INF/
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:pnxprocess> ${PNX_JAR_STAGE}/${PNX_NATIVES_PATH}/linux-x86_64/
  # The copies in the jar go without debug information; the exports stay.
  COMMAND ${CMAKE_STRIP} --strip-unneeded ${PNX_JAR_STAGE}/${PNX_NATIVES_PATH}/linux-x86_64/libpnxprocess.so
)
set(PNX_STAGE_DEPENDS pnxprocess ${PROJECT_SOURCE_DIR}/LICENSE)

# pnx_bundle_cross(PLATFORM TOOLCHAIN FILE STRIP): cross-builds this same tree
# with the toolchain file into cross-PLATFORM/ and puts the library FILE,
# stripped with STRIP, into the jar under natives/PLATFORM/.
include(ExternalProject)
function(pnx_bundle_cross platform toolchain file strip)
  set(dir ${CMAKE_BINARY_DIR}/cross-${platform})
  ExternalProject_Add(pnxprocess_${platform}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${dir}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/${toolchain}
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DPNX_BUILD_TESTS=OFF
      -DJAVA_HOME=${JAVA_HOME}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target pnxprocess
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${dir}/${file}
  )
  set(staged ${PNX_JAR_STAGE}/${PNX_NATIVES_PATH}/${platform})
  set(PNX_BUNDLED_PLATFORMS ${PNX_BUNDLED_PLATFORMS} ${platform} PARENT_SCOPE)
  set(PNX_STAGE_COMMANDS ${PNX_STAGE_COMMANDS}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${staged}
    COMMAND ${CMAKE_COMMAND} -E copy ${dir}/${file} ${staged}/
    COMMAND ${strip} --strip-unneeded ${staged}/${file}
    PARENT_SCOPE)
  set(PNX_STAGE_DEPENDS ${PNX_STAGE_DEPENDS} pnxprocess_${platform} ${dir}/${file} PARENT_SCOPE)
endfunction()

# pnx_bundle_option(VAR PLATFORM COMPILER DESCRIPTION): the option VAR that
# bundles PLATFORM, on by default where its cross compiler is installed.
function(pnx_bundle_option var platform compiler description)
  find_program(PNX_${platform}_CXX ${compiler})
  if(PNX_${platform}_CXX)
    option(${var} "${description}" ON)
  else()
    option(${var} "${description}" OFF)
    if(NOT ${var})
      message(WARNING "${compiler} not found: the jar holds no library for ${platform}")
    endif()
  endif()
endfunction()

pnx_bundle_option(PNX_BUNDLE_WINDOWS_DLL windows-x86_64 x86_64-w64-mingw32-g++-posix
  "Cross-build pnxprocess.dll with MinGW-w64 and put it in the jar")
if(PNX_BUNDLE_WINDOWS_DLL)
  find_program(PNX_MINGW_STRIP x86_64-w64-mingw32-strip REQUIRED)
  pnx_bundle_cross(windows-x86_64 mingw-w64-x86_64.cmake pnxprocess.dll ${PNX_MINGW_STRIP})
endif()

pnx_bundle_option(PNX_BUNDLE_LINUX_AARCH64 linux-aarch64 aarch64-linux-gnu-g++
  "Cross-build libpnxprocess.so for Linux on 64-bit ARM and put it in the jar")
if(PNX_BUNDLE_LINUX_AARCH64)
  find_program(PNX_AARCH64_STRIP aarch64-linux-gnu-strip REQUIRED)
  pnx_bundle_cross(linux-aarch64 aarch64-linux-gnu.cmake libpnxprocess.so ${PNX_AARCH64_STRIP})
endif()

get_target_property(PNX_CLASSES_JAR pnxprocess_java JAR_FILE)
add_custom_command(OUTPUT ${PNX_LIBRARY_JAR}
  ${PNX_STAGE_COMMANDS}
  COMMAND ${CMAKE_COMMAND} -E copy ${PNX_CLASSES_JAR} ${PNX_LIBRARY_JAR}
  COMMAND ${Java_JAR_EXECUTABLE} --update --file ${PNX_LIBRARY_JAR} -C ${PNX_JAR_STAGE} .
  DEPENDS pnxprocess_java ${PNX_CLASSES_JAR} ${PNX_STAGE_DEPENDS}
  COMMENT "Assembling pnxprocess-${PROJECT_VERSION}.jar with ${PNX_BUNDLED_PLATFORMS}"
  VERBATIM
)
add_custom_target(pnxprocess_library_jar ALL DEPENDS ${PNX_LIBRARY_JAR})
install(FILES ${PNX_LIBRARY_JAR} DESTINATION ${CMAKE_INSTALL_DATADIR}/java)
install(FILES ${PROJECT_SOURCE_DIR}/java/USAGE.txt DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME README)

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
