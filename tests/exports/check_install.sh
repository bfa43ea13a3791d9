#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# cmake --install puts the library in lib/, the jar in share/java/ and the
# usage note in share/doc/pnxprocess/.
set -euo pipefail
cmake=$1 build=$2 prefix=$3 jar=$4
rm -rf "$prefix"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
for file in lib/libpnxprocess.so "share/java/$jar" share/doc/pnxprocess/README; do
  [ -f "$prefix/$file" ] || { echo "FAIL: $file not installed"; find "$prefix"; exit 1; }
done
echo "installed: $(cd "$prefix" && find . -type f | sort | tr '\n' ' ')"
