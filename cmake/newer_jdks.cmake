# pnx_find_newer_jdks(<out-var> <min-feature>): the java launchers under
# /usr/lib/jvm whose feature version is at least <min-feature>, one per
# version, as "jdkNN=/path/to/bin/java" entries, newest last.
function(pnx_find_newer_jdks out min_feature)
  set(found "")
  file(GLOB javas /usr/lib/jvm/*/bin/java)
  list(SORT javas)
  foreach(java IN LISTS javas)
    execute_process(COMMAND ${java} -XshowSettings:properties -version
                    ERROR_VARIABLE settings OUTPUT_QUIET RESULT_VARIABLE failed)
    if(NOT failed AND settings MATCHES "java\\.version = ([0-9]+)")
      set(feature ${CMAKE_MATCH_1})
      if(feature GREATER_EQUAL ${min_feature} AND NOT "${found}" MATCHES "jdk${feature}=")
        list(APPEND found "jdk${feature}=${java}")
      endif()
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
