#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Prints what the link of a native took from each archive and object of its
# toolchain, one "ARCHIVE MEMBER" line each (an object file alone: "OBJECT -"),
# by linking the library of a cross build again, into a scratch file, with
# the linker's trace: ld.lld --trace for a zig build, ld's map for a MinGW-w64
# build. It is what META-INF/THIRD-PARTY is checked against.
#   scripts/linked-archives.sh CROSS-BUILD-DIR
# CROSS-BUILD-DIR is one of BUILD/cross-PLATFORM-TOOLCHAIN, already built.
# The project's own objects and archives are left out, and so are the import
# libraries of Windows DLLs, which hold no code.
set -euo pipefail
dir=$(cd "$1" && pwd)
link=$dir/CMakeFiles/pnxprocess.dir/link.txt
[ -f "$link" ] || { echo "FAIL: $dir is not a built cross build of pnxprocess (no $link)" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$dir"

# The project's own: its objects, its archives, and the DLL's objects.a.
ours='^(libpnxprocess_[a-z_]*[.]a|objects[.]a|[a-z0-9_]*[.]cpp[.]o) '
if grep -q 'x86_64-w64-mingw32' "$link"; then
  # The last line of link.txt is the link itself; the lines before it make
  # the objects' archive that it reads.
  command=$(tail -n 1 "$link" | sed "s| -o pnxprocess.dll | -o $scratch/pnxprocess.dll |; s| -Wl,--out-implib,[^ ]*||")
  eval "$command -Wl,-Map=$scratch/map" >&2
  # "Archive member included to satisfy reference by file (symbol)": one
  # "archive(member)" line each, before the section list.
  awk '/^Archive member included/ { on = 1; next } /^(Discarded input sections|Memory Configuration)/ { exit }
       on && /^[^ ]/ { print }' "$scratch/map" |
    sed -E 's|^(.*)\((.*)\)$|\1 \2|; s|^[^ ]*/||' | grep -Ev "$ours" |
    grep -Ev '^lib[a-z0-9]+[.]a lib[a-z0-9]+(_def)?(s[0-9]+|h|t)[.]o$' || true
  # The startup objects, which are linked whole.
  sed -n 's/^LOAD \(.*[.]o\)$/\1/p' "$scratch/map" | sed 's|^.*/||; s/$/ -/' | grep -Ev "$ours"
else
  command=$(sed "s| -o libpnxprocess.so | -o $scratch/libpnxprocess.so |" "$link")
  # zig prints the ld.lld command that it runs; run again with --trace, it
  # names each archive member that it takes. The library's link is the last:
  # zig links what its cache lacks, such as a C library's stubs, before it.
  lld=$(eval "$command -v" 2>&1 | grep '^ld.lld ' | tail -n 1)
  zig=$(sed -n 's/^PNX_ZIG:FILEPATH=//p' "$dir/CMakeCache.txt")
  eval "\"$zig\" $lld --trace" | sed -E 's|^(.*)\((.*)\)$|\1 \2|' | awk '{ a = $1; sub(/.*\//, "", a); m = $2;
      sub(/.*\//, "", m); print a, (m == "" ? "-" : m) }' | grep -Ev "$ours"
fi | sort -u
