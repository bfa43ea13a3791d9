# SPDX-License-Identifier: Apache-2.0
# The JUnit suite in musl JVMs (Azul's Zulu, scripts/fetch-zulu-musl.sh),
# each inside a root that has musl and no glibc (scripts/make-musl-jvm-root.sh),
# against the library jar with an empty library path: the loader must find
# musl's loader and no glibc's, and take the jar's linux-musl-* native.
# x86-64 JVMs run natively in their root (labelled debian-root, as the
# other roots entered with bwrap are), the arm64 JVM under the root's own
# qemu-aarch64-static (labelled qemu). All carry the label musl-jvm, by which
# the musl half of scripts/run-tests.sh runs them.
#   PNX_MUSL_JVM_ROOTS  ARCH=ROOT;...            (x86_64, aarch64)
#   PNX_MUSL_JAVAS      ARCH/FEATURE=JAVA;...    (x86_64/17, x86_64/11, aarch64/17)

foreach(entry IN LISTS PNX_MUSL_JVM_ROOTS)
  if(NOT entry MATCHES "^(x86_64|aarch64)=(.+)$")
    message(FATAL_ERROR "PNX_MUSL_JVM_ROOTS: '${entry}' is not x86_64=ROOT or aarch64=ROOT")
  endif()
  set(PNX_MUSL_JVM_ROOT_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endforeach()

find_program(PNX_BWRAP bwrap REQUIRED)
set(launcher ${CMAKE_CURRENT_SOURCE_DIR}/musl/musl_java.sh)
foreach(entry IN LISTS PNX_MUSL_JAVAS)
  if(NOT entry MATCHES "^(x86_64|aarch64)/([0-9]+)=(.+)$")
    message(FATAL_ERROR "PNX_MUSL_JAVAS: '${entry}' is not ARCH/FEATURE=JAVA")
  endif()
  set(arch ${CMAKE_MATCH_1})
  set(feature ${CMAKE_MATCH_2})
  set(java ${CMAKE_MATCH_3})
  set(root ${PNX_MUSL_JVM_ROOT_${arch}})
  if(NOT root)
    message(FATAL_ERROR "PNX_MUSL_JAVAS names a JVM for ${arch}, but PNX_MUSL_JVM_ROOTS no root for it")
  endif()
  set(platform linux-musl-${arch})
  if(NOT platform IN_LIST PNX_BUNDLED_PLATFORMS)
    message(FATAL_ERROR "PNX_MUSL_JAVAS names a JVM for ${arch}, but the jar holds no ${platform}")
  endif()
  set(prefix musl-jvm.${arch}.jdk${feature})
  set(env "PNX_MUSL_ROOT=${root};PNX_MUSL_JAVA=${java};PNX_MUSL_BINDS=${CMAKE_BINARY_DIR}")
  if(arch STREQUAL "x86_64")
    set(needs debian-root)
    pnx_add_jar_only_suites(${prefix} ${launcher} "musl-jvm;${needs};quick" "${env}" 1800 "plain;checkjni")
  else()
    # Emulated, the whole suite took 190 s on 2 cores plain and 262 s under
    # -Xcheck:jni. So it runs plain, and interpreted (-Xint), which under
    # qemu takes about 45 % less processor time (tests/aarch64_jvm.cmake);
    # and with the JIT, under the JNI checker, only the classes that call the
    # natives, the part named natives (73 s): those are what the checker
    # checks. Their limit, 1200 s, ends a hang at 600 s, over twice the 250 s
    # of a busy 2-core machine, and leaves the rest for the one run more
    # (pnx_add_jar_only_suites).
    set(needs qemu)
    list(APPEND env PNX_MUSL_EMULATED=1)
    pnx_add_jar_only_suites(${prefix} ${launcher} "musl-jvm;${needs};quick" "${env};PNX_JUNIT_JVM_ARGS=-Xint"
      1200 plain -Dpnx.test.timeoutScale=4)
    # The longest of the musl half: started first, the others share the
    # remaining cores while it runs.
    set_tests_properties(${prefix}.quick.plain PROPERTIES COST 1000)
    pnx_add_jar_only_suites(${prefix}.natives ${launcher} "musl-jvm;${needs};quick"
      "${env};PNX_JUNIT_CLASSES=${PNX_JUNIT_NATIVES_CLASSES}"
      1200 checkjni -Dpnx.test.timeoutScale=4)
  endif()

  # The demo as users start it, and with the loader's trace: the jar's copy
  # that it names must be the musl native.
  add_test(NAME ${prefix}.demo.executableJar
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/java/run_demo_jar.sh ${launcher} ${PNX_DEMO_JAR})
  add_test(NAME ${prefix}.demo.loadsTheMuslNative
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/musl/loads_musl_native.sh ${launcher} ${PNX_DEMO_JAR} ${platform})
  set_tests_properties(${prefix}.demo.executableJar ${prefix}.demo.loadsTheMuslNative PROPERTIES
    ENVIRONMENT "${env}" LABELS "musl-jvm;${needs};quick" TIMEOUT 600)
endforeach()
