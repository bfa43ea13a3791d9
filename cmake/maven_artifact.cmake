# SPDX-License-Identifier: Apache-2.0
# The Maven artifact com.velmora.toolbox.parnex:pnxprocess: the library jar,
# a sources jar, a javadoc jar and a POM, side by side in maven/ under the
# build directory, ready for scripts/install-maven.sh.

set(PNX_MAVEN_DIR ${CMAKE_BINARY_DIR}/maven)
set(PNX_MAVEN_BASE ${PNX_MAVEN_DIR}/pnxprocess-${PNX_VERSION})
string(REPLACE ";" " and " PNX_BUNDLED_TEXT "${PNX_BUNDLED_PLATFORMS}")
include(${PROJECT_SOURCE_DIR}/cmake/release_settings.cmake)
configure_file(${PROJECT_SOURCE_DIR}/cmake/pnxprocess.pom.in ${PNX_MAVEN_BASE}.pom @ONLY)

set(PNX_JAVA_SOURCE_FILES ${PNX_JAVA_SOURCES})
list(TRANSFORM PNX_JAVA_SOURCE_FILES PREPEND ${PROJECT_SOURCE_DIR}/)
list(APPEND PNX_JAVA_SOURCE_FILES ${PNX_JAVA_GENERATED_FILES})
# jar's -C holds for the one file after it.
set(PNX_JAVA_SOURCE_ARGS)
foreach(source IN LISTS PNX_JAVA_SOURCES)
  string(REGEX REPLACE "^java/" "" name "${source}")
  list(APPEND PNX_JAVA_SOURCE_ARGS -C ${PROJECT_SOURCE_DIR}/java ${name})
endforeach()
foreach(name IN LISTS PNX_JAVA_GENERATED_SOURCES)
  list(APPEND PNX_JAVA_SOURCE_ARGS -C ${PNX_JAVA_GENERATED} ${name})
endforeach()

add_custom_command(OUTPUT ${PNX_MAVEN_BASE}-sources.jar
  COMMAND ${CMAKE_COMMAND} -E rm -f ${PNX_MAVEN_BASE}-sources.jar
  COMMAND ${Java_JAR_EXECUTABLE} --create ${PNX_JAR_DATE_ARGS} --file ${PNX_MAVEN_BASE}-sources.jar
          ${PNX_JAVA_SOURCE_ARGS}
          -C ${PROJECT_SOURCE_DIR} LICENSE
  DEPENDS ${PNX_JAVA_SOURCE_FILES} ${PROJECT_SOURCE_DIR}/LICENSE
  COMMENT "Assembling pnxprocess-${PNX_VERSION}-sources.jar"
  VERBATIM
)

# Every doclint check, and any warning fails the build.
set(PNX_JAVADOC_DIR ${PNX_MAVEN_DIR}/apidocs)
add_custom_command(OUTPUT ${PNX_MAVEN_BASE}-javadoc.jar
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${PNX_JAVADOC_DIR}
  COMMAND ${Java_JAVADOC_EXECUTABLE} --release ${PNX_JAVA_RELEASE} -Xdoclint:all -Werror -quiet -notimestamp
          --module-path ${PNX_JAVA_MODULE_PATH}
          -d ${PNX_JAVADOC_DIR} ${PNX_JAVA_SOURCE_FILES}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${PNX_MAVEN_BASE}-javadoc.jar
  COMMAND ${Java_JAR_EXECUTABLE} --create ${PNX_JAR_DATE_ARGS} --file ${PNX_MAVEN_BASE}-javadoc.jar
          -C ${PNX_JAVADOC_DIR} .
  DEPENDS ${PNX_JAVA_SOURCE_FILES}
  COMMENT "Assembling pnxprocess-${PNX_VERSION}-javadoc.jar"
  VERBATIM
)

add_custom_command(OUTPUT ${PNX_MAVEN_BASE}.jar
  COMMAND ${CMAKE_COMMAND} -E copy ${PNX_LIBRARY_JAR} ${PNX_MAVEN_BASE}.jar
  DEPENDS pnxprocess_library_jar ${PNX_LIBRARY_JAR}
  VERBATIM
)
add_custom_target(pnxprocess_maven_artifacts ALL
  DEPENDS ${PNX_MAVEN_BASE}.jar ${PNX_MAVEN_BASE}-sources.jar ${PNX_MAVEN_BASE}-javadoc.jar ${PNX_MAVEN_BASE}.pom)
include(${PROJECT_SOURCE_DIR}/cmake/sbom.cmake)
