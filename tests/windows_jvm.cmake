# SPDX-License-Identifier: Apache-2.0
# The JUnit suite and the demo in real Windows x64 JVMs under Wine, against
# the same library jar, so that the DLL comes out of the jar through the
# loader as it does for a Windows user. Labelled windows-jvm and wine: the
# Windows half of scripts/run-tests.sh runs them, the Linux half leaves them.
#
# JDK 21 and later run under Wine 10 from the Debian 13 root; under Wine 8
# they abort on their first SecureRandom. Java 11 and 17 run under this
# machine's Wine 8: under Wine 10 their NetworkInterface, which their
# SecureRandom seeding calls, fails with GetAdaptersAddresses error 13.

# Wine sees the sources, this build and each runtime's directory at their
# own paths.
set(PNX_WINDOWS_JVM_BINDS ${PROJECT_SOURCE_DIR}:${CMAKE_BINARY_DIR})
foreach(entry IN LISTS PNX_WINDOWS_JAVAS)
  string(REGEX REPLACE "^[0-9]+=" "" java_exe "${entry}")
  get_filename_component(runtime "${java_exe}/../.." ABSOLUTE)
  string(APPEND PNX_WINDOWS_JVM_BINDS ":${runtime}")
endforeach()
set(PNX_WINDOWS_JAVA_CMD ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_java.sh)

# pnx_wine_session(WINE ROOT): one Wine prefix and session for the suites
# under Wine WINE (wine8, wine10) from ROOT (empty for this machine's), ready
# before the first of them needs it and ended after the last; the fixture is
# windows_jvm_WINE and the tests' environment PNX_WINE_ENV_WINE.
function(pnx_wine_session wine root)
  set(env "WINEPREFIX=${CMAKE_CURRENT_BINARY_DIR}/windows-jvm-prefix-${wine}" "WINEDEBUG=-all"
    "PNX_WINE=${PNX_WINE}" "PNX_WINE_ROOT=${root}" "PNX_WINE_BINDS=${PNX_WINDOWS_JVM_BINDS}")
  add_test(NAME windows-jvm.${wine}.session.start
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_session.sh start)
  add_test(NAME windows-jvm.${wine}.session.stop
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_session.sh stop)
  set_tests_properties(windows-jvm.${wine}.session.start PROPERTIES FIXTURES_SETUP windows_jvm_${wine})
  set_tests_properties(windows-jvm.${wine}.session.stop PROPERTIES FIXTURES_CLEANUP windows_jvm_${wine})
  set_tests_properties(windows-jvm.${wine}.session.start windows-jvm.${wine}.session.stop PROPERTIES
    ENVIRONMENT "${env}" LABELS "windows-jvm;wine")
  set(PNX_WINE_ENV_${wine} "${env}" PARENT_SCOPE)
endfunction()

find_program(PNX_HOST_WINE wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
set(PNX_WINE8_NEEDED OFF)
foreach(entry IN LISTS PNX_WINDOWS_JAVAS)
  string(REGEX MATCH "^[0-9]+" feature "${entry}")
  if(feature LESS 21)
    set(PNX_WINE8_NEEDED ON)
  endif()
endforeach()
if(PNX_WINE8_NEEDED)
  if(NOT PNX_HOST_WINE)
    message(FATAL_ERROR "the Windows runtimes before 21 run under this machine's Wine: install wine and wine64")
  endif()
  pnx_wine_session(wine8 "")
endif()
pnx_wine_session(wine10 ${PNX_WINE_ROOT})

foreach(entry IN LISTS PNX_WINDOWS_JAVAS)
  string(REGEX MATCH "^[0-9]+" feature "${entry}")
  string(REGEX REPLACE "^[0-9]+=" "" java_exe "${entry}")
  if(feature LESS 21)
    set(wine wine8)
  else()
    set(wine wine10)
  endif()
  set(prefix windows-jvm.jdk${feature})
  set(env ${PNX_WINE_ENV_${wine}} "PNX_WINDOWS_JAVA=${java_exe}")
  # Under Wine every child JVM starts slower, and many start at once.
  set(flags -Dpnx.test.timeoutScale=4)
  if(feature GREATER_EQUAL 24)
    # From JDK 24 on, class-path code needs native access granted, or the JDK
    # warns when it loads a native library.
    list(APPEND flags --enable-native-access=ALL-UNNAMED)
  endif()
  # The whole suite plain, and under the JNI checker the part named natives,
  # the classes that call the natives, which are what the checker checks:
  # under Wine on 2 cores, the whole suite took 97 to 192 s a run under it.
  pnx_add_jar_only_suites(${prefix} ${PNX_WINDOWS_JAVA_CMD} "windows-jvm;wine" "${env}" 1800 plain ${flags})
  pnx_add_jar_only_suites(${prefix}.natives ${PNX_WINDOWS_JAVA_CMD} "windows-jvm;wine"
    "${env};PNX_JUNIT_CLASSES=${PNX_JUNIT_NATIVES_CLASSES}" 1800 checkjni ${flags})
  add_test(NAME ${prefix}.demo.executableJar
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/java/run_demo_jar.sh ${PNX_WINDOWS_JAVA_CMD} ${PNX_DEMO_JAR} crlf)
  # The demo prints its parent, so it gets a Windows one.
  set_tests_properties(${prefix}.demo.executableJar PROPERTIES LABELS "demo;windows-jvm;wine" TIMEOUT 1200
    ENVIRONMENT "${env};PNX_WINDOWS_PARENT=cmd")
  set_tests_properties(${prefix}.quick.plain ${prefix}.natives.quick.checkjni ${prefix}.demo.executableJar
    PROPERTIES FIXTURES_REQUIRED windows_jvm_${wine})
endforeach()

# The DLL as the jar ships it: its export table and imports, with the names
# that an MSVC-ABI build gives the data items (clang and LLVM's tools tell),
# and its data items, read by a small Windows program under Wine 10.
find_program(PNX_MINGW_CC x86_64-w64-mingw32-gcc-posix REQUIRED)
find_program(PNX_MINGW_OBJDUMP x86_64-w64-mingw32-objdump REQUIRED)
find_program(PNX_CLANGXX clang++ REQUIRED)
find_program(PNX_LLVM_NM llvm-nm REQUIRED)
find_program(PNX_LLVM_UNDNAME llvm-undname REQUIRED)
set(reader ${CMAKE_CURRENT_BINARY_DIR}/read_build_identity.exe)
add_custom_command(OUTPUT ${reader}
  COMMAND ${PNX_MINGW_CC} -O2 -static ${CMAKE_CURRENT_SOURCE_DIR}/exports/read_build_identity.c -o ${reader}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/exports/read_build_identity.c VERBATIM)
add_custom_target(pnxprocess_read_build_identity_windows ALL DEPENDS ${reader})
add_test(NAME exports.shipped.windows-x86_64
  COMMAND ${PNX_SHIPPED_CHECK} windows-x86_64 ${PNX_VERSION} "${PNX_BUILD_EPOCH}" "${PNX_WINE} ${reader}"
          -- bash ${CMAKE_CURRENT_SOURCE_DIR}/exports/check_dll_exports.sh ${PNX_MINGW_OBJDUMP} {}
             ${CMAKE_CURRENT_SOURCE_DIR}/exports/exports.txt ${PNX_CLANGXX} ${PNX_LLVM_NM} ${PNX_LLVM_UNDNAME}
             ${PROJECT_SOURCE_DIR}/src/frame)
set_tests_properties(exports.shipped.windows-x86_64 PROPERTIES LABELS "exports;windows-jvm;wine"
  FIXTURES_REQUIRED windows_jvm_wine10 ENVIRONMENT "${PNX_WINE_ENV_wine10}")
