#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Any build, a developer's too, takes its time from SOURCE_DATE_EPOCH in the
# environment of its configure: the library's date item and the jar's
# entries then carry that date, even when the build itself runs without it.
# A compiler launcher of the user's own (ccache, say) is kept: here one that
# notes each compile and the epoch it was given.
#   source_date_epoch_from_environment.sh CMAKE SOURCE WORK GENERATOR CXX VERSION READER
set -uo pipefail
cmake=$1 source=$2 work=$3 generator=$4 cxx=$5 version=$6 reader=$7
here=$(cd "$(dirname "$0")/.." && pwd)
epoch=1930478400  # 2031-03-05, a day that the date item pads with a space

rm -rf "$work" "$work.launcher"
mkdir -p "$work.launcher"
launcher=$work.launcher/launch.sh
printf '#!/bin/sh\necho "SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH $*" >>"%s"\nexec "$@"\n' "$work.launcher/log" >"$launcher"
chmod +x "$launcher"
if ! SOURCE_DATE_EPOCH=$epoch "$cmake" -S "$source" -B "$work" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" \
    -DPNX_BUILD_TESTS=OFF -DPNX_BUNDLE_WINDOWS_DLL=OFF -DPNX_BUNDLE_LINUX_AARCH64=OFF >"$work.log" 2>&1 ||
   ! env -u SOURCE_DATE_EPOCH "$cmake" --build "$work" --target pnxprocess_library_jar -j "$(nproc)" \
    >>"$work.log" 2>&1; then
  echo "FAIL: the build with SOURCE_DATE_EPOCH=$epoch did not build"
  tail -n 30 "$work.log"
  exit 1
fi
# Every compile of the library went through the user's launcher, with the epoch.
for source_file in buffer_natives.cpp process_natives.cpp buffer_registry.cpp; do
  if ! grep -q "^SOURCE_DATE_EPOCH=$epoch .*/$source_file\b" "$work.launcher/log" 2>/dev/null; then
    echo "FAIL: $source_file was not compiled through the user's launcher with SOURCE_DATE_EPOCH=$epoch"
    cat "$work.launcher/log" 2>/dev/null
    exit 1
  fi
done
echo "the user's compiler launcher ran every compile, with the build's epoch"
jar=$work/pnxprocess-$version.jar
# The native in the jar: its date item.
bash "$here/exports/check_shipped_native.sh" "$jar" linux-x86_64 "$version" "$epoch" "$reader" -- true || exit 1
# The jar's entries: every one dated that day (unzip shows UTC with TZ=UTC).
dates=$(TZ=UTC unzip -Z -T "$jar" | awk '$1 ~ /^[-d]/ && NF >= 8 {print substr($7, 1, 8)}' | sort -u)
if [ "$dates" != 20310305 ]; then
  echo "FAIL: the jar's entries carry the dates $(echo $dates), not 20310305"
  exit 1
fi
echo "the jar's entries carry 2031-03-05"
rm -rf "$work" "$work.log" "$work.launcher"
