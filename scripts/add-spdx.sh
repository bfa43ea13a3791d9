#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Gives every source file of the project its SPDX licence line,
#   SPDX-License-Identifier: Apache-2.0
# in the comment syntax of its kind, as the first line, or the second after a
# #! line or an XML declaration. A file that has the line already is left
# alone, so a second run changes nothing.
#   scripts/add-spdx.sh [--check] [DIR]    (default: the source tree)
# --check changes nothing: it lists each source file without the line, and
# fails if there is one. The files are those that git tracks when DIR is the
# top of a git work tree, or else every file under DIR. Source files are the code and build files:
# C, C++ and Java sources, CMake files, shell and Python scripts, XML and POM
# templates, the Windows .def and the linker's version script. Texts, test
# data, JSON (which has no comments) and the licence itself are not.
set -euo pipefail
check=false
if [ "${1:-}" = --check ]; then check=true; shift; fi
dir=$(cd "${1:-$(dirname "$0")/..}" && pwd)
id="SPDX-License-Identifier: Apache-2.0"

# comment FILE: the line for FILE's kind, or nothing for a file of no kind.
comment() {
  case $1 in
    *.c|*.h|*.cpp|*.java) echo "// $id" ;;
    *.cmake|*/CMakeLists.txt|CMakeLists.txt|*.sh|*.py) echo "# $id" ;;
    *.xml|*.pom.in) echo "<!-- $id -->" ;;
    *.def) echo "; $id" ;;
    *.map) echo "/* $id */" ;;
    *) ;;
  esac
}

if [ "$(git -C "$dir" rev-parse --show-toplevel 2>/dev/null)" = "$dir" ]; then
  mapfile -t files < <(git -C "$dir" ls-files)
else
  mapfile -t files < <(cd "$dir" && find . -type f -printf '%P\n' | sort)
fi

missing=0
for file in "${files[@]}"; do
  line=$(comment "$file")
  [ -n "$line" ] || continue
  path=$dir/$file
  # The line counts where it belongs: among the first two lines.
  [[ $(head -n 2 "$path") == *"$id"* ]] && continue
  if $check; then
    echo "no SPDX line: $file"
    missing=$((missing + 1))
    continue
  fi
  first=$(head -n 1 "$path")
  if [[ $first == '#!'* || $first == '<?xml'* ]]; then
    { printf '%s\n%s\n' "$first" "$line"; tail -n +2 "$path"; } >"$path.spdx"
  else
    { printf '%s\n' "$line"; cat "$path"; } >"$path.spdx"
  fi
  chmod --reference="$path" "$path.spdx"
  mv "$path.spdx" "$path"
  echo "added: $file"
done
if $check && [ "$missing" -gt 0 ]; then
  echo "FAIL: $missing source files have no SPDX line: scripts/add-spdx.sh adds it"
  exit 1
fi
