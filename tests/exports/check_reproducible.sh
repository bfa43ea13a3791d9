#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A second release build of the same sources, in another directory and at
# another time, must give the same bytes: the library jar with its natives,
# the sources jar, the javadoc jar and the SBOM. On a difference, names the
# entries that differ.
#   check_reproducible.sh CMAKE SOURCE WORK ZIG EPOCH MAVEN-DIR VERSION
set -euo pipefail
cmake=$1 source=$2 work=$3 zig=$4 epoch=$5 first=$6 version=$7

rm -rf "$work"
"$cmake" -S "$source" -B "$work" -DPNX_RELEASE=ON -DPNX_ZIG="$zig" -DPNX_SOURCE_DATE_EPOCH="$epoch" \
  -DPNX_BUILD_TESTS=OFF >"$work.log" 2>&1 || { cat "$work.log"; exit 1; }
"$cmake" --build "$work" -j "$(nproc)" --target pnxprocess_maven_artifacts >>"$work.log" 2>&1 ||
  { tail -n 50 "$work.log"; exit 1; }

failed=0
for name in "pnxprocess-$version.jar" "pnxprocess-$version-sources.jar" "pnxprocess-$version-javadoc.jar" \
    "pnxprocess-$version-cyclonedx.json"; do
  if cmp -s "$first/$name" "$work/maven/$name"; then
    echo "same bytes: $name ($(sha256sum <"$first/$name" | cut -c1-16))"
    continue
  fi
  failed=1
  echo "FAIL: $name differs between the two builds"
  if [[ $name != *.jar ]]; then
    diff "$first/$name" "$work/maven/$name" | head -n 20 || true
    continue
  fi
  rm -rf "$work/a" "$work/b"
  mkdir -p "$work/a" "$work/b"
  (cd "$work/a" && unzip -q "$first/$name") && (cd "$work/b" && unzip -q "$work/maven/$name")
  diff -rq "$work/a" "$work/b" || true
  unzip -Z -l "$first/$name" >"$work/a.list" && unzip -Z -l "$work/maven/$name" >"$work/b.list"
  diff "$work/a.list" "$work/b.list" | head -n 20 || true
done
[ "$failed" -eq 0 ] && rm -rf "$work" "$work.log"
exit "$failed"
