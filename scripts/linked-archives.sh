#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Prints what the link of a native took from each archive and object of its
# toolchain, one "ARCHIVE MEMBER" line each (an object file alone: "OBJECT -"),
# from the linker map that the library's own link wrote beside it,
# pnxprocess.map (CMakeLists.txt): lld's map for a zig build, ld's for a
# MinGW-w64 build. It is what META-INF/THIRD-PARTY is checked against.
#   scripts/linked-archives.sh CROSS-BUILD-DIR
# CROSS-BUILD-DIR is one of BUILD/cross-PLATFORM-TOOLCHAIN, already built.
# The project's own objects and archives are left out, and so are the import
# libraries of Windows DLLs, which hold no code.
set -euo pipefail
dir=$(cd "$1" && pwd)
map=$dir/pnxprocess.map
[ -s "$map" ] || { echo "FAIL: $dir has no linker map of pnxprocess ($map): build it first" >&2; exit 1; }

# The project's own: its objects, its archives, and the DLL's objects.a.
ours='^(libpnxprocess_[a-z_]*[.]a|objects[.]a|[a-z0-9_]*[.]cpp[.]o) '
# ARCHIVE(MEMBER) or OBJECT on each line in, "ARCHIVE MEMBER" or "OBJECT -"
# out, each by its file name alone.
split() {
  sed -E 's|^(.*)\((.*)\)$|\1 \2|' | awk '{ a = $1; sub(/.*\//, "", a); m = $2; sub(/.*\//, "", m);
    print a, (m == "" ? "-" : m) }'
}
read -r header <"$map"
if [[ $header == VMA*LMA*Out*In* ]]; then
  # lld: an input section's line has four numbers, then at the column In,
  # nine spaces on, its file and section: "FILE:(SECTION)", where FILE is an
  # object or "ARCHIVE(MEMBER)". Sections that the linker made are <internal>.
  awk 'match($0, /^ *[0-9a-f]+ +[0-9a-f]+ +[0-9a-f]+ +[0-9]+         [^ ]/) {
         file = substr($0, RLENGTH); sub(/:\(.*$/, "", file); if (file !~ /^</) print file }' "$map" |
    split | { grep -Ev "$ours" || true; }
else
  # ld: "Archive member included to satisfy reference by file (symbol)": one
  # "archive(member)" line each, before the section list.
  awk '/^Archive member included/ { on = 1; next } /^(Discarded input sections|Memory Configuration)/ { exit }
       on && /^[^ ]/ { print }' "$map" | split | { grep -Ev "$ours" || true; } |
    { grep -Ev '^lib[a-z0-9]+[.]a lib[a-z0-9]+(_def)?(s[0-9]+|h|t)[.]o$' || true; }
  # The startup objects, which are linked whole.
  sed -n 's/^LOAD \(.*[.]o\)$/\1/p' "$map" | split | { grep -Ev "$ours" || true; }
fi | sort -u
