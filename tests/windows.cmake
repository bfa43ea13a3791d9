# Tests of the Windows DLL, run under Wine: the exported interface, the DLL
# loaded by name as a JVM loads it, and the process queries.

# clang and LLVM's tools tell which names an MSVC-ABI build gives the data items.
find_program(PNX_CLANGXX clang++ REQUIRED)
find_program(PNX_LLVM_NM llvm-nm REQUIRED)
find_program(PNX_LLVM_UNDNAME llvm-undname REQUIRED)
add_test(NAME exports.DllExportsAndImports
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/exports/check_dll_exports.sh
          ${CMAKE_OBJDUMP} $<TARGET_FILE:pnxprocess> ${CMAKE_CURRENT_SOURCE_DIR}/exports/exports.txt
          ${PNX_CLANGXX} ${PNX_LLVM_NM} ${PNX_LLVM_UNDNAME} ${PROJECT_SOURCE_DIR}/src/frame)

add_executable(pnxprocess_dll_loader_test windows/dll_loader_test.cpp native/buffer_cases.cpp
  native/fake_jni_env.cpp)
target_include_directories(pnxprocess_dll_loader_test PRIVATE native ${PNX_JNI_INCLUDE_DIRS})
target_compile_definitions(pnxprocess_dll_loader_test PRIVATE
  PNXPROCESS_EXPECTED_VERSION="${PROJECT_VERSION}")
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
  set_tests_properties(native.pnxprocess_native_tests native.FreshRegistry
                       native.pnxprocess_dll_loader_test native.pnxprocess_process_tests
    PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${PNX_WINE_ENV}")
endif()
