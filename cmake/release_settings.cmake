# SPDX-License-Identifier: Apache-2.0
# The publisher's facts that Maven Central requires in the POM: the
# project's URL, its source repository and its developers. They belong to
# whoever publishes, so they come from these cache variables and have no
# default: a setting left empty leaves its element out of the POM, and
# scripts/central-bundle.sh refuses to make a bundle, naming the setting.
set(PNX_POM_URL "" CACHE STRING "The project's home page, the POM's <url>")
set(PNX_POM_SCM_URL "" CACHE STRING "The source repository to browse, the POM's <scm><url>")
set(PNX_POM_SCM_CONNECTION "" CACHE STRING
  "The source repository for Maven's SCM, the POM's <scm><connection>, e.g. scm:git:https://host/repo.git")
set(PNX_POM_DEVELOPERS "" CACHE STRING
  "The developers, the POM's <developers>, as a list: Name <email>;Name <email>")
# The names that scripts/central-bundle.sh checks, in this order.
set(PNX_RELEASE_SETTINGS PNX_POM_URL PNX_POM_SCM_URL PNX_POM_SCM_CONNECTION PNX_POM_DEVELOPERS)

function(pnx_xml_escape out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# PNX_POM_PUBLISHER: the POM's elements for the settings that are set.
set(PNX_POM_PUBLISHER "")
if(PNX_POM_URL)
  pnx_xml_escape(url "${PNX_POM_URL}")
  string(APPEND PNX_POM_PUBLISHER "\n  <url>${url}</url>\n")
endif()
if(PNX_POM_DEVELOPERS)
  string(APPEND PNX_POM_PUBLISHER "\n  <developers>\n")
  foreach(developer IN LISTS PNX_POM_DEVELOPERS)
    if(NOT developer MATCHES "^ *([^<]*[^< ]) *<([^>]+)> *$")
      message(FATAL_ERROR "PNX_POM_DEVELOPERS: '${developer}' is not 'Name <email>'")
    endif()
    pnx_xml_escape(name "${CMAKE_MATCH_1}")
    pnx_xml_escape(email "${CMAKE_MATCH_2}")
    string(APPEND PNX_POM_PUBLISHER
      "    <developer>\n      <name>${name}</name>\n      <email>${email}</email>\n    </developer>\n")
  endforeach()
  string(APPEND PNX_POM_PUBLISHER "  </developers>\n")
endif()
if(PNX_POM_SCM_URL OR PNX_POM_SCM_CONNECTION)
  string(APPEND PNX_POM_PUBLISHER "\n  <scm>\n")
  if(PNX_POM_SCM_CONNECTION)
    pnx_xml_escape(connection "${PNX_POM_SCM_CONNECTION}")
    string(APPEND PNX_POM_PUBLISHER "    <connection>${connection}</connection>\n")
  endif()
  if(PNX_POM_SCM_URL)
    pnx_xml_escape(url "${PNX_POM_SCM_URL}")
    string(APPEND PNX_POM_PUBLISHER "    <url>${url}</url>\n")
  endif()
  string(APPEND PNX_POM_PUBLISHER "  </scm>\n")
endif()
# The template's own line break follows.
string(REGEX REPLACE "\n$" "" PNX_POM_PUBLISHER "${PNX_POM_PUBLISHER}")
# What the bundle command reads: each setting and its value, one a line.
set(PNX_RELEASE_SETTINGS_FILE ${CMAKE_BINARY_DIR}/maven/release-settings.txt)
set(text "")
foreach(setting IN LISTS PNX_RELEASE_SETTINGS)
  string(APPEND text "${setting}=${${setting}}\n")
endforeach()
if(PNX_RELEASE)
  string(APPEND text "PNX_RELEASE=ON\n")
else()
  string(APPEND text "PNX_RELEASE=OFF\n")
endif()
file(WRITE ${PNX_RELEASE_SETTINGS_FILE} "${text}")
