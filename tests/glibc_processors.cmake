# SPDX-License-Identifier: Apache-2.0
# The glibc natives for the other processors, PNX_GLIBC_PROCESSORS of
# cmake/library_jar.cmake, as the jar ships them, each in a Debian root of
# its own architecture (scripts/make-debian-root.sh --arch), named in
# PNX_PROCESSOR_ROOTS as PLATFORM=ROOT, run by this machine's qemu-user or
# by the one named in PNX_PROCESSOR_QEMUS as PLATFORM=QEMU:
# - its exports and dependencies, read with its binutils;
# - its two data items, read by loading it in a small program that zig
#   builds for it, with the root's glibc;
# - its oldest glibc, at its own floor;
# - the JUnit suite in the root's Debian JVM, with the library from the jar:
#   linux-x86's natively in its root (labelled debian-root), the others'
#   under qemu-user with -L on the root (labelled qemu).
# All but the floor checks, which need no root, carry the label processors,
# by which the processors half of scripts/run-tests.sh runs them.

# What each needs comes from its row of platforms.tsv: qemu ("" runs
# natively) and where it comes from, binutils ("" takes this machine's nm and
# readelf), and the home of root_jvm, openjdk-N-jre-headless's
# /usr/lib/jvm/java-N-openjdk-ARCH.
foreach(platform IN LISTS PNX_GLIBC_PROCESSORS)
  if(NOT PNX_PLATFORM_${platform}_qemu_from MATCHES "^(trixie)?$")
    message(FATAL_ERROR "platforms.tsv: ${platform}'s qemu_from is neither - nor trixie")
  endif()
  if(NOT PNX_PLATFORM_${platform}_root_junit MATCHES "^(all|natives)$"
     OR (PNX_PLATFORM_${platform}_root_junit STREQUAL "natives" AND NOT PNX_PLATFORM_${platform}_qemu))
    message(FATAL_ERROR "platforms.tsv: ${platform}'s root_junit is neither all nor, under qemu, natives")
  endif()
  if(NOT PNX_PLATFORM_${platform}_root_jvm MATCHES "^openjdk-([0-9]+)-")
    message(FATAL_ERROR "platforms.tsv: ${platform}'s root_jvm is not openjdk-N-...")
  endif()
  set(PNX_JVM_HOME_${platform} /usr/lib/jvm/java-${CMAKE_MATCH_1}-openjdk-${PNX_PLATFORM_${platform}_debian_arch})
endforeach()

# pnx_platform_entries(LIST PREFIX WHAT): each PLATFORM=WHAT of the list
# LIST sets PREFIX_PLATFORM.
macro(pnx_platform_entries list prefix what)
  foreach(entry IN LISTS ${list})
    string(REGEX MATCH "^([^=]+)=(.+)$" matched "${entry}")
    if(NOT matched)
      message(FATAL_ERROR "${list}: '${entry}' is not PLATFORM=${what}")
    endif()
    set(${prefix}_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  endforeach()
endmacro()
set(PNX_PROCESSOR_ROOTS "" CACHE STRING
  "Debian roots of the other processors, each with its JVM, as PLATFORM=ROOT;PLATFORM=ROOT (scripts/run-tests.sh)")
pnx_platform_entries(PNX_PROCESSOR_ROOTS PNX_ROOT ROOT)
# A root of a Debian suite that still moves, which could not be made: its
# platform's JVM suite is skipped by a test that says why.
set(PNX_PROCESSOR_ROOTS_SKIPPED "" CACHE STRING
  "Roots of moving suites that could not be made, as PLATFORM=WHY;PLATFORM=WHY (scripts/run-tests.sh)")
pnx_platform_entries(PNX_PROCESSOR_ROOTS_SKIPPED PNX_ROOT_SKIPPED WHY)
# A qemu-user program that is not this machine's, for a row whose qemu_from
# names one (scripts/fetch-trixie-qemu.sh).
set(PNX_PROCESSOR_QEMUS "" CACHE STRING
  "qemu-user programs not found on the PATH, as PLATFORM=QEMU;PLATFORM=QEMU (scripts/run-tests.sh)")
pnx_platform_entries(PNX_PROCESSOR_QEMUS PNX_QEMU_PROGRAM QEMU)

foreach(platform IN LISTS PNX_GLIBC_PROCESSORS)
  set(floor ${PNX_PLATFORM_${platform}_glibc_floor})
  add_test(NAME exports.GlibcFloor.${platform}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/exports/check_glibc_floor.sh ${floor} jar ${PNX_LIBRARY_JAR} ${platform})
  set_tests_properties(exports.GlibcFloor.${platform} PROPERTIES LABELS "exports;host;quick")

  set(root ${PNX_ROOT_${platform}})
  if(PNX_ROOT_SKIPPED_${platform})
    add_test(NAME processors.${platform}.root COMMAND bash -c "echo \"SKIP: $0\"; exit 77"
      "${platform}: ${PNX_ROOT_SKIPPED_${platform}}")
    set_tests_properties(processors.${platform}.root PROPERTIES LABELS "processors;host;quick" SKIP_RETURN_CODE 77)
  endif()
  if(NOT root)
    continue()
  endif()
  set(qemu ${PNX_PLATFORM_${platform}_qemu})
  if(qemu)
    if(PNX_QEMU_PROGRAM_${platform})
      set(qemu_program ${PNX_QEMU_PROGRAM_${platform}})
    elseif(PNX_PLATFORM_${platform}_qemu_from)
      # This machine's qemu cannot run it: each test would fail with SIGILL.
      message(FATAL_ERROR "${platform} needs a newer ${qemu} than this machine's: give"
        " -DPNX_PROCESSOR_QEMUS=${platform}=PATH, the path that scripts/fetch-trixie-qemu.sh ${qemu} prints")
    else()
      find_program(PNX_${qemu} ${qemu} REQUIRED)
      set(qemu_program ${PNX_${qemu}})
    endif()
    set(run ${qemu_program} -L ${root})
    set(needs qemu)
  else()
    # Natively, with the root's loader and the libraries of its multiarch folder.
    file(GLOB libc ${root}/lib/*-linux-gnu*/libc.so.6)
    get_filename_component(multiarch "${libc}" DIRECTORY)
    get_filename_component(multiarch "${multiarch}" NAME)
    set(run ${root}/lib/${PNX_PLATFORM_${platform}_glibc_loader}
            --library-path ${root}/lib/${multiarch}:${root}/usr/lib/${multiarch})
    set(needs debian-root)
  endif()

  # The data items, read by a program built for the library's own glibc.
  # On little-endian POWER its long double is IBM's, which printf of that
  # glibc takes.
  set(reader ${CMAKE_CURRENT_BINARY_DIR}/read_build_identity-${platform})
  set(flags "")
  if(platform STREQUAL linux-ppc64le)
    set(flags -mabi=ibmlongdouble)
  endif()
  add_custom_command(OUTPUT ${reader}
    COMMAND ${PNX_ZIG} cc -target ${PNX_PLATFORM_${platform}_zig_target} -O2 ${flags}
            ${CMAKE_CURRENT_SOURCE_DIR}/exports/read_build_identity.c -o ${reader} -ldl
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/exports/read_build_identity.c VERBATIM)
  add_custom_target(pnxprocess_read_build_identity_${platform} ALL DEPENDS ${reader})
  set(binutils ${PNX_PLATFORM_${platform}_binutils})
  find_program(PNX_NM_${platform} ${binutils}nm REQUIRED)
  find_program(PNX_READELF_${platform} ${binutils}readelf REQUIRED)
  list(JOIN run " " run_text)
  add_test(NAME exports.shipped.${platform}
    COMMAND ${PNX_SHIPPED_CHECK} ${platform} ${PNX_VERSION} "${PNX_BUILD_EPOCH}" "${run_text} ${reader}"
            -- bash ${CMAKE_CURRENT_SOURCE_DIR}/exports/check_exports.sh {} ${CMAKE_CURRENT_SOURCE_DIR}/exports/exports.txt
               ${PNX_NM_${platform}} ${PNX_READELF_${platform}})
  set_tests_properties(exports.shipped.${platform} PROPERTIES LABELS "exports;processors;${needs};quick")

  set(java ${PNX_JVM_HOME_${platform}}/bin/java)
  if(qemu)
    # Emulated, with time limits stretched for qemu. A limit of 1800 s ends
    # a hang at 900 s; the slowest whole suite, arm's, took 279 s on 2 cores
    # beside the others.
    set(env "PNX_JVM_ROOT=${root};PNX_JVM_HOME=${PNX_JVM_HOME_${platform}};PNX_QEMU=${qemu_program}")
    if(PNX_PLATFORM_${platform}_elf_class EQUAL 32)
      # A 32-bit program under qemu: its /tmp on tmpfs (qemu_java.sh).
      list(APPEND env PNX_JVM_PRIVATE_TMP=1)
    endif()
    if(PNX_PLATFORM_${platform}_root_junit STREQUAL "natives")
      # The processors half runs the part named natives, plain and under
      # -Xcheck:jni: on 2 cores, 37 to 50 s a run, where the whole suite
      # took 182 to 279 s (387 to 408 s in loong64's Zero). The whole suite
      # runs by its name alone (labelled slow and not processors).
      pnx_add_jar_only_suites(jvm.${platform}.natives ${CMAKE_CURRENT_SOURCE_DIR}/java/qemu_java.sh
        "jvm;processors;${needs};quick" "${env};PNX_JUNIT_CLASSES=${PNX_JUNIT_NATIVES_CLASSES}" 1800 "plain;checkjni"
        -Dpnx.test.timeoutScale=4)
      pnx_add_jar_only_suites(jvm.${platform} ${CMAKE_CURRENT_SOURCE_DIR}/java/qemu_java.sh "jvm;${needs};slow"
        "${env}" 3600 plain -Dpnx.test.timeoutScale=4)
    else()
      pnx_add_jar_only_suites(jvm.${platform} ${CMAKE_CURRENT_SOURCE_DIR}/java/qemu_java.sh
        "jvm;processors;${needs};quick" "${env}" 1800 plain -Dpnx.test.timeoutScale=4)
    endif()
  else()
    # Natively in its root, as the Debian 11 suites run (old_glibc.cmake).
    find_program(PNX_BWRAP bwrap REQUIRED)
    foreach(mode plain checkjni)
      add_test(NAME jvm.${platform}.quick.${mode}
        COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/java/in_debian_root.sh ${root} ${PROJECT_SOURCE_DIR}
                ${CMAKE_BINARY_DIR} -- bash ${CMAKE_CURRENT_SOURCE_DIR}/java/run_junit.sh ${mode} quick
                ${java} ${PNX_JUNIT_CONSOLE_COPY} ${PNX_TEST_JAR} ${PNX_LIBRARY_JAR} "" ${PNX_TEST_JVM_FLAGS})
      set_tests_properties(jvm.${platform}.quick.${mode} PROPERTIES LABELS "jvm;processors;${needs};quick" TIMEOUT 1800)
    endforeach()
  endif()
endforeach()
