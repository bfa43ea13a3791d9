#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# cmake --install puts the library in lib/, the jar in share/java/ and the
# usage note in share/doc/pnxprocess/, which names the natives of the jar
# beside it, each once, and no other.
set -euo pipefail
cmake=$1 build=$2 prefix=$3 jar=$4
rm -rf "$prefix"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
for file in lib/libpnxprocess.so "share/java/$jar" share/doc/pnxprocess/README; do
  [ -f "$prefix/$file" ] || { echo "FAIL: $file not installed"; find "$prefix"; exit 1; }
done
in_jar=$(unzip -Z1 "$prefix/share/java/$jar" |
  sed -n 's#^com/velmora/toolbox/parnex/nativedkorrin/natives/\([^/]*\)/[^/]*[.]\(so\|dll\)$#\1#p' | sort)
in_readme=$(sed -n 's/^ *\(\(linux\|windows\)-[a-z0-9_-]*\): .*/\1/p' "$prefix/share/doc/pnxprocess/README" | sort)
if [ "$in_jar" != "$in_readme" ]; then
  echo "FAIL: the installed README names the natives"; echo "$in_readme"
  echo "but the jar holds"; echo "$in_jar"
  exit 1
fi
echo "installed: $(cd "$prefix" && find . -type f | sort | tr '\n' ' ')"
echo "the README names the jar's natives: $(echo $in_jar)"
