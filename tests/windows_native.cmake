# SPDX-License-Identifier: Apache-2.0
# Tests of the Windows DLL, run under Wine: the DLL loaded as a JVM loads it,
# and the process queries. The export table of the DLL that the jar ships is
# checked in the Linux build (windows_jvm.cmake), and the loader test loads
# that DLL too when the jar is named (PNX_SHIPPED_JAR).

add_executable(pnxprocess_dll_loader_test windows/dll_loader_test.cpp native/buffer_cases.cpp
  native/fake_jni_env.cpp)
target_include_directories(pnxprocess_dll_loader_test PRIVATE native ${PNX_JNI_INCLUDE_DIRS})
target_compile_definitions(pnxprocess_dll_loader_test PRIVATE
  PNXPROCESS_EXPECTED_VERSION="${PNX_VERSION}")
target_link_libraries(pnxprocess_dll_loader_test PRIVATE GTest::gtest_main pnxprocess_warnings
                                                         pnxprocess_static_runtime)
add_dependencies(pnxprocess_dll_loader_test pnxprocess)
pnx_add_gtest(pnxprocess_dll_loader_test)

add_executable(pnxprocess_child_helper windows/child_helper.cpp)
target_link_libraries(pnxprocess_child_helper PRIVATE pnxprocess_core pnxprocess_warnings
                                                      pnxprocess_static_runtime)
add_executable(pnxprocess_process_tests windows/process_queries_windows_test.cpp)
target_link_libraries(pnxprocess_process_tests PRIVATE pnxprocess_core GTest::gtest_main pnxprocess_warnings
                                                       pnxprocess_static_runtime)
add_dependencies(pnxprocess_process_tests pnxprocess_child_helper)
pnx_add_gtest(pnxprocess_process_tests)

if(PNX_WINE_ROOT)
  # One private Wine prefix and session for the run, ready before the first
  # test needs it and ended after the last.
  set(PNX_WINE_ENV "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix;WINEDEBUG=-all;PNX_WINE=${PNX_WINE}"
    "PNX_WINE_ROOT=${PNX_WINE_ROOT};PNX_WINE_BINDS=${PROJECT_SOURCE_DIR}:${CMAKE_BINARY_DIR}")
  add_test(NAME wine.session.start COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_session.sh start)
  add_test(NAME wine.session.stop COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_session.sh stop)
  set_tests_properties(wine.session.start PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "${PNX_WINE_ENV}")
  set_tests_properties(wine.session.stop PROPERTIES FIXTURES_CLEANUP wine ENVIRONMENT "${PNX_WINE_ENV}")
  # The stop ends every process of its session, also where wineserver -k
  # cannot; in a prefix of its own.
  add_test(NAME wine.session.stopEndsEveryProcess
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_session_test.sh ${CMAKE_CURRENT_BINARY_DIR}/wine-session-test)
  set_tests_properties(wine.session.stopEndsEveryProcess PROPERTIES ENVIRONMENT
    "PNX_WINE=${PNX_WINE};PNX_WINE_ROOT=${PNX_WINE_ROOT};PNX_WINE_BINDS=${PROJECT_SOURCE_DIR}:${CMAKE_BINARY_DIR}")
  set_tests_properties(native.pnxprocess_native_tests native.FreshRegistry
                       native.pnxprocess_dll_loader_test native.pnxprocess_process_tests
    PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${PNX_WINE_ENV}")

  # The DLL as the jar ships it, taken out before the loader test loads it
  # by its path; Wine's Z: drive is the root of the file system.
  set(PNX_SHIPPED_JAR "" CACHE FILEPATH "The library jar whose DLL the loader test loads")
  if(PNX_SHIPPED_JAR)
    set(shipped ${CMAKE_BINARY_DIR}/shipped/pnxprocess.dll)
    add_test(NAME shipped.extractDll
      COMMAND bash -c "mkdir -p \"$(dirname \"$1\")\" && unzip -p \"$0\" \"$2\" >\"$1\""
              ${PNX_SHIPPED_JAR} ${shipped} com/velmora/toolbox/parnex/nativedkorrin/natives/windows-x86_64/pnxprocess.dll)
    set_tests_properties(shipped.extractDll PROPERTIES FIXTURES_SETUP shipped_dll)
    string(REPLACE "/" "\\" shipped_windows "Z:${shipped}")
    set_tests_properties(native.pnxprocess_dll_loader_test PROPERTIES FIXTURES_REQUIRED "wine;shipped_dll"
      ENVIRONMENT "${PNX_WINE_ENV};PNX_DLL_UNDER_TEST=${shipped_windows}")
  endif()
endif()
