# SPDX-License-Identifier: Apache-2.0
# Tests of what a release publishes beside its classes: the jar's
# META-INF/THIRD-PARTY, the CycloneDX SBOM, and the bundle for Maven Central.

add_test(NAME notices.ThirdParty
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/sbom/check_notices.sh ${PNX_LIBRARY_JAR} zig=${PNX_ZIG}
          ${PNX_BUNDLED_PLATFORMS})
set_tests_properties(notices.ThirdParty PROPERTIES LABELS notices)

# And against what each cross-built native's link took from its toolchain.
set(PNX_LINKED_NATIVES "")
if(PNX_ZIG)
  foreach(platform IN LISTS PNX_BUNDLED_PLATFORMS)
    # The build directory is named after the toolchain file (pnx_bundle_cross).
    if(platform MATCHES "^linux-musl-")
      list(APPEND PNX_LINKED_NATIVES ${platform}=${CMAKE_BINARY_DIR}/cross-${platform}-zig-linux-musl)
    elseif(platform MATCHES "^linux-")
      list(APPEND PNX_LINKED_NATIVES ${platform}=${CMAKE_BINARY_DIR}/cross-${platform}-zig-linux-gnu)
    endif()
  endforeach()
endif()
if(PNX_BUNDLE_WINDOWS_DLL)
  list(APPEND PNX_LINKED_NATIVES windows-x86_64=${CMAKE_BINARY_DIR}/cross-windows-x86_64-mingw-w64-x86_64)
endif()
if(PNX_LINKED_NATIVES)
  add_test(NAME notices.MatchWhatTheLinksTook
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/sbom/check_linked.sh ${PNX_LIBRARY_JAR} ${PNX_LINKED_NATIVES})
  set_tests_properties(notices.MatchWhatTheLinksTook PROPERTIES LABELS notices)
endif()

if(TARGET pnxprocess_sbom)
  # The validator comes from PyPI once; 77 is a skip, for a developer offline.
  add_test(NAME sbom.CycloneDX
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/sbom/run.sh ${PNX_SBOM} ${PNX_LIBRARY_JAR} ${PNX_BUNDLED_PLATFORMS})
  set_tests_properties(sbom.CycloneDX PROPERTIES LABELS sbom SKIP_RETURN_CODE 77)
endif()

if(PNX_MAVEN)
  # A small build of its own, and Maven's deploy plugin from the shared cache
  # of Maven's downloads, which the Maven tests take turns to fill.
  add_test(NAME maven.CentralBundle
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/maven-bundle/check_bundle.sh ${CMAKE_COMMAND} ${PROJECT_SOURCE_DIR}
            ${CMAKE_CURRENT_BINARY_DIR}/central-bundle "${CMAKE_GENERATOR}")
  set_tests_properties(maven.CentralBundle PROPERTIES LABELS maven SKIP_RETURN_CODE 77
    RESOURCE_LOCK pnx_maven_cache ENVIRONMENT JAVA_HOME=${JAVA_HOME} TIMEOUT 900)
endif()

# The SPDX line of every source file. scripts/add-spdx.sh adds it; its test
# runs on a fixture of every kind of file.
add_test(NAME spdx.AddsEachKindsLine
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/spdx/check_add_spdx.sh ${PROJECT_SOURCE_DIR}/scripts/add-spdx.sh
          ${CMAKE_CURRENT_BINARY_DIR}/spdx-fixture)
set_tests_properties(spdx.AddsEachKindsLine PROPERTIES LABELS spdx)
# Fails while a source file of the tree lacks the line.
add_test(NAME spdx.EverySourceFile COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/add-spdx.sh --check ${PROJECT_SOURCE_DIR})
set_tests_properties(spdx.EverySourceFile PROPERTIES LABELS spdx)
