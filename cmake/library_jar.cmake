# The jar users add to their class path: the host classes plus the native
# library for every platform built here, under natives/<os>-<arch>/ beside the
# classes, so that the classes can load their own copy.

set(PNX_NATIVES_PATH com/velmora/toolbox/parnex/nativedkorrin/natives)
set(PNX_LIBRARY_JAR ${CMAKE_BINARY_DIR}/pnxprocess-${PROJECT_VERSION}.jar)

# The Windows DLL comes from a cross-build of this same tree.
find_program(PNX_MINGW_CXX x86_64-w64-mingw32-g++-posix)
if(PNX_MINGW_CXX)
  set(PNX_BUNDLE_DEFAULT ON)
else()
  set(PNX_BUNDLE_DEFAULT OFF)
endif()
option(PNX_BUNDLE_WINDOWS_DLL "Cross-build pnxprocess.dll and put it in the jar" ${PNX_BUNDLE_DEFAULT})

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

if(PNX_BUNDLE_WINDOWS_DLL)
  find_program(PNX_MINGW_STRIP x86_64-w64-mingw32-strip REQUIRED)
  include(ExternalProject)
  set(PNX_WINDOWS_DLL_DIR ${CMAKE_BINARY_DIR}/windows-dll)
  ExternalProject_Add(pnxprocess_windows_dll
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${PNX_WINDOWS_DLL_DIR}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DPNX_BUILD_TESTS=OFF
      -DJAVA_HOME=${JAVA_HOME}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target pnxprocess
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${PNX_WINDOWS_DLL_DIR}/pnxprocess.dll
  )
  list(APPEND PNX_BUNDLED_PLATFORMS windows-x86_64)
  list(APPEND PNX_STAGE_COMMANDS
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PNX_JAR_STAGE}/${PNX_NATIVES_PATH}/windows-x86_64
    COMMAND ${CMAKE_COMMAND} -E copy ${PNX_WINDOWS_DLL_DIR}/pnxprocess.dll
            ${PNX_JAR_STAGE}/${PNX_NATIVES_PATH}/windows-x86_64/
    COMMAND ${PNX_MINGW_STRIP} --strip-unneeded ${PNX_JAR_STAGE}/${PNX_NATIVES_PATH}/windows-x86_64/pnxprocess.dll
  )
  list(APPEND PNX_STAGE_DEPENDS pnxprocess_windows_dll ${PNX_WINDOWS_DLL_DIR}/pnxprocess.dll)
elseif(PNX_MINGW_CXX)
  message(STATUS "PNX_BUNDLE_WINDOWS_DLL is OFF: the jar holds the Linux library only")
else()
  message(WARNING "x86_64-w64-mingw32-g++-posix not found: the jar holds the Linux library only")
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
