# The JUnit suite, the report and the demo in a real Windows x64 JVM under
# Wine, against the same library jar, so that the DLL comes out of the jar
# through the loader as it does for a Windows user. Labelled windows-jvm: the
# Windows half of scripts/run-tests.sh runs them, the Linux half leaves them.

find_program(PNX_WINE wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(PNX_WINE wine64 REQUIRED)

set(PNX_WINDOWS_JVM_ENV
  "WINEPREFIX=${CMAKE_CURRENT_BINARY_DIR}/windows-jvm-prefix"
  "WINEDEBUG=-all"
  "PNX_WINE=${PNX_WINE}"
  "PNX_WINDOWS_JAVA=${PNX_WINDOWS_JAVA}"
)
set(PNX_WINDOWS_JAVA_CMD ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_java.sh)

# One Wine prefix and session for these tests, ready before the first one
# needs it and ended after the last.
add_test(NAME windows-jvm.session.start COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_session.sh start)
add_test(NAME windows-jvm.session.stop COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_session.sh stop)
set_tests_properties(windows-jvm.session.start PROPERTIES FIXTURES_SETUP windows_jvm)
set_tests_properties(windows-jvm.session.stop PROPERTIES FIXTURES_CLEANUP windows_jvm)
set_tests_properties(windows-jvm.session.start windows-jvm.session.stop PROPERTIES
  ENVIRONMENT "${PNX_WINDOWS_JVM_ENV}" LABELS windows-jvm)

pnx_add_jar_only_suites(windows-jvm ${PNX_WINDOWS_JAVA_CMD} windows-jvm "${PNX_WINDOWS_JVM_ENV}" 1200)
add_test(NAME windows-jvm.demo.executableJar
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/java/run_demo_jar.sh ${PNX_WINDOWS_JAVA_CMD} ${PNX_DEMO_JAR} crlf)
set_tests_properties(windows-jvm.quick.plain windows-jvm.quick.checkjni windows-jvm.demo.executableJar
  PROPERTIES FIXTURES_REQUIRED windows_jvm)
# The demo prints its parent, so it gets a Windows one.
set_tests_properties(windows-jvm.demo.executableJar PROPERTIES LABELS windows-jvm TIMEOUT 1200
  ENVIRONMENT "${PNX_WINDOWS_JVM_ENV};PNX_WINDOWS_PARENT=cmd")
