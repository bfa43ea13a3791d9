# SPDX-License-Identifier: Apache-2.0
# pnx_jdks_to_run(<out-var> <min-feature>): the JDKs to run Java code on, as
# "jdkNN=/path/to/bin/java" entries: the JDK this build uses first, then every
# other java launcher under /usr/lib/jvm whose feature version is at least
# <min-feature>, one per version, newest last. PNX_JVM_ROOT (default
# /usr/lib/jvm) is where to look.
function(pnx_jdks_to_run out min_feature)
  set(found "jdk${Java_VERSION_MAJOR}=${Java_JAVA_EXECUTABLE}")
  # Keyed by the feature version, which a natural sort orders as a number
  # (java-26-... after temurin-25-..., 100 after 26), not by path.
  set(keyed "")
  if(NOT DEFINED PNX_JVM_ROOT)
    set(PNX_JVM_ROOT /usr/lib/jvm)
  endif()
  file(GLOB javas ${PNX_JVM_ROOT}/*/bin/java)
  foreach(java IN LISTS javas)
    execute_process(COMMAND ${java} -XshowSettings:properties -version
                    ERROR_VARIABLE settings OUTPUT_QUIET RESULT_VARIABLE failed)
    if(NOT failed AND settings MATCHES "java\\.version = ([0-9]+)")
      set(feature ${CMAKE_MATCH_1})
      if(feature GREATER_EQUAL ${min_feature})
        list(APPEND keyed "${feature}=${java}")
      endif()
    endif()
  endforeach()
  list(SORT keyed COMPARE NATURAL)
  foreach(entry IN LISTS keyed)
    string(REGEX REPLACE "^([0-9]+)=(.*)$" "\\1" feature "${entry}")
    string(REGEX REPLACE "^[0-9]+=" "" java "${entry}")
    if(NOT "${found}" MATCHES "(^|;)jdk${feature}=")
      list(APPEND found "jdk${feature}=${java}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# pnx_jdk_entry(<entry> <feature-var> <java-var>): splits a "jdkNN=path" entry.
function(pnx_jdk_entry entry feature_var java_var)
  string(REGEX REPLACE "^jdk([0-9]+)=.*" "\\1" feature "${entry}")
  string(REGEX REPLACE "^[^=]*=" "" java "${entry}")
  set(${feature_var} ${feature} PARENT_SCOPE)
  set(${java_var} ${java} PARENT_SCOPE)
endfunction()
