#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A native renamed on either side, in the Java class or in src/frame, must
# fail the build of the library, naming the entry point that no generated JNI
# header declares; otherwise its export silently leaves the library. Each
# case renames one native in a copy of the sources and builds the library.
#   renamed_native_fails_build.sh CMAKE SOURCE WORK GENERATOR CXX
set -uo pipefail
cmake=$1 source=$2 work=$3 generator=$4 cxx=$5
java=java/com/velmora/toolbox/parnex/nativedkorrin
prefix=Java_com_velmora_toolbox_parnex_nativedkorrin

rm -rf "$work"
mkdir -p "$work/copy"
cp -R "$source/CMakeLists.txt" "$source/LICENSE" "$source/platforms.tsv" "$source/cmake" "$source/src" "$source/java" "$source/demo" \
  "$work/copy/"
if ! "$cmake" -S "$work/copy" -B "$work/build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
    -DPNX_BUILD_TESTS=OFF -DPNX_BUNDLE_WINDOWS_DLL=OFF -DPNX_BUNDLE_LINUX_AARCH64=OFF >"$work/configure.log" 2>&1; then
  echo "FAIL: the copy did not configure"
  cat "$work/configure.log"
  exit 1
fi

check() {  # name file sed-expression renamed-entry-point
  local name=$1 file=$2 expression=$3 entry=$4
  cp "$source/$file" "$work/copy/$file"
  sed -i -E "$expression" "$work/copy/$file"
  if cmp -s "$source/$file" "$work/copy/$file"; then
    echo "FAIL: $name: the rename changed nothing in $file"
    exit 1
  fi
  if "$cmake" --build "$work/build" --target pnxprocess -j "$(nproc)" >"$work/$name.log" 2>&1; then
    echo "FAIL: $name: the library built, and its export $entry is gone without an error"
    exit 1
  fi
  if ! grep -Eq "no previous (declaration|prototype) for .*\\b$entry\\b" "$work/$name.log"; then
    echo "FAIL: $name: the build failed, but not on the undeclared $entry"
    tail -n 30 "$work/$name.log"
    exit 1
  fi
  echo "$name: the build fails on the undeclared $entry"
  cp "$source/$file" "$work/copy/$file"
}
# The Java side: the header then declares allocationReport, the frame still
# defines memstats (a native that no other class calls, so the Java compiles).
check java-side "$java/FreeableDirectByteBuffer.java" 's/\<memstats\(\)/allocationReport()/' \
  "${prefix}_FreeableDirectByteBuffer_memstats"
# The native side: the frame defines getPid, which no header declares.
check native-side src/frame/process_natives.cpp 's/_ProcessManipulation_getPID\(/_ProcessManipulation_getPid(/' \
  "${prefix}_ProcessManipulation_getPid"
rm -rf "$work"
