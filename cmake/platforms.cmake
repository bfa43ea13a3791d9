# SPDX-License-Identifier: Apache-2.0
# Reads platforms.tsv, the table of the platforms that the jar carries a
# native for: PNX_PLATFORMS lists their folders in the table's order, and
# PNX_PLATFORM_<FOLDER>_<COLUMN> holds each cell, empty where the table says
# "-". A change to the table configures the build again.

set(PNX_PLATFORM_TABLE ${PROJECT_SOURCE_DIR}/platforms.tsv)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PNX_PLATFORM_TABLE})
file(STRINGS ${PNX_PLATFORM_TABLE} pnx_table_lines ENCODING UTF-8)
set(PNX_PLATFORMS "")
set(pnx_table_columns "")
foreach(line IN LISTS pnx_table_lines)
  if(line MATCHES "^#" OR line STREQUAL "")
    continue()
  endif()
  # A cell's own ";" would split it as a CMake list: it is kept aside meanwhile.
  string(REPLACE ";" "<semicolon>" line "${line}")
  string(REPLACE "\t" ";" cells "${line}")
  if(NOT pnx_table_columns)
    set(pnx_table_columns ${cells})
    list(LENGTH pnx_table_columns pnx_table_width)
    continue()
  endif()
  list(LENGTH cells width)
  if(NOT width EQUAL pnx_table_width)
    message(FATAL_ERROR "platforms.tsv: '${line}' has ${width} cells, not ${pnx_table_width}")
  endif()
  list(GET cells 0 folder)
  list(APPEND PNX_PLATFORMS ${folder})
  foreach(column cell IN ZIP_LISTS pnx_table_columns cells)
    string(REPLACE "<semicolon>" ";" cell "${cell}")
    if(cell STREQUAL "-")
      set(cell "")
    endif()
    set(PNX_PLATFORM_${folder}_${column} "${cell}")
  endforeach()
endforeach()

# The glibc natives tested in a Debian root of their own processor by the
# processors half of scripts/run-tests.sh: those that name a root suite.
set(PNX_ROOT_PLATFORMS "")
foreach(platform IN LISTS PNX_PLATFORMS)
  if(PNX_PLATFORM_${platform}_root_suite)
    list(APPEND PNX_ROOT_PLATFORMS ${platform})
  endif()
endforeach()
