# Tests of the Linux shared library: its exported interface and the JVM suite.

add_test(NAME exports.DynamicSymbols
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/exports/check_exports.sh
          $<TARGET_FILE:pnxprocess> ${CMAKE_CURRENT_SOURCE_DIR}/exports/exports.txt)
add_test(NAME exports.BuildIdentity
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/exports/check_build_identity.sh
          ${CMAKE_CXX_COMPILER} ${PROJECT_SOURCE_DIR}/src/frame ${PROJECT_VERSION}
          ${CMAKE_CURRENT_BINARY_DIR}/build-identity)

# JVM tests: JUnit 5 through its console launcher, against the real library.
find_jar(PNX_JUNIT_CONSOLE junit-platform-console-standalone PATHS /usr/share/java REQUIRED)
add_jar(pnxprocess_java_tests
  SOURCES
    java/com/velmora/toolbox/parnex/nativedkorrin/ChildJvm.java
    java/com/velmora/toolbox/parnex/nativedkorrin/FreshProcessScenario.java
    java/com/velmora/toolbox/parnex/nativedkorrin/FreeableDirectByteBufferTest.java
    java/com/velmora/toolbox/parnex/nativedkorrin/MemstatsScenario.java
    java/com/velmora/toolbox/parnex/nativedkorrin/MemstatsTest.java
    java/com/velmora/toolbox/parnex/nativedkorrin/ProcessScenario.java
    java/com/velmora/toolbox/parnex/nativedkorrin/ProcessManipulationTest.java
    java/com/velmora/toolbox/parnex/nativedkorrin/StressScenario.java
    java/com/velmora/toolbox/parnex/nativedkorrin/StressTest.java
  INCLUDE_JARS pnxprocess_java ${PNX_JUNIT_CONSOLE}
  OUTPUT_NAME pnxprocess-tests
)
add_dependencies(pnxprocess_java_tests pnxprocess)
get_target_property(PNX_LIB_JAR pnxprocess_java JAR_FILE)
get_target_property(PNX_TEST_JAR pnxprocess_java_tests JAR_FILE)
foreach(suite quick stress)
  foreach(mode plain checkjni)
    set(name jvm.${suite}.${mode})
    add_test(NAME ${name}
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/java/run_junit.sh ${mode} ${suite}
              ${Java_JAVA_EXECUTABLE} ${PNX_JUNIT_CONSOLE} ${PNX_TEST_JAR} ${PNX_LIB_JAR}
              $<TARGET_FILE_DIR:pnxprocess>)
    set_tests_properties(${name} PROPERTIES LABELS jvm)
  endforeach()
endforeach()
# The stress runs take about half a minute each: part of the hardening run only.
set_tests_properties(jvm.stress.plain jvm.stress.checkjni PROPERTIES LABELS "jvm;hardening")
