# SPDX-License-Identifier: Apache-2.0
# The CycloneDX SBOM of the release, beside the Maven artifact as
# pnxprocess-VERSION-cyclonedx.json (classifier cyclonedx, type json): the
# jar, its natives with their SHA-256s, and what each native carries, from
# the components table that the jar's META-INF/THIRD-PARTY is written with.
# It needs Python 3's standard library only; tests/sbom validates it.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  set(PNX_SBOM ${PNX_MAVEN_BASE}-cyclonedx.json)
  add_custom_command(OUTPUT ${PNX_SBOM}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/write_sbom.py ${PNX_LIBRARY_JAR}
            ${PNX_THIRD_PARTY_TABLE} ${PNX_VERSION} "${PNX_BUILD_EPOCH}" ${PNX_SBOM}
    DEPENDS pnxprocess_library_jar ${PNX_LIBRARY_JAR} ${PROJECT_SOURCE_DIR}/cmake/write_sbom.py
    COMMENT "Writing the SBOM pnxprocess-${PNX_VERSION}-cyclonedx.json"
    VERBATIM
  )
  add_custom_target(pnxprocess_sbom ALL DEPENDS ${PNX_SBOM})
  add_dependencies(pnxprocess_maven_artifacts pnxprocess_sbom)
elseif(PNX_RELEASE)
  message(FATAL_ERROR "PNX_RELEASE: the release's SBOM needs python3")
else()
  message(WARNING "python3 not found: no SBOM is written")
endif()
