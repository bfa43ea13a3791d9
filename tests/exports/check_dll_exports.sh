#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The DLL's export table must hold exactly the JNI entry points, under their
# plain names, and the two data items under the names that an MSVC-ABI build
# gives them, and it may import only system DLLs. Those names are not copied
# from anywhere: clang compiles the data items' own source for the MSVC
# target, and llvm-undname must read each name back as the declaration.
#   check_dll_exports.sh OBJDUMP DLL EXPECTED CLANGXX LLVM-NM LLVM-UNDNAME FRAMEDIR
set -euo pipefail
objdump=$1 dll=$2 expected=$3 clangxx=$4 nm=$5 undname=$6 framedir=$7

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$clangxx" --target=x86_64-pc-windows-msvc -std=c++17 -DPNXPROCESS_VERSION='"0.0.0.0"' -Wno-date-time \
  -c "$framedir/build_identity.cpp" -o "$work/build_identity.obj"
data_names=$("$nm" --defined-only --just-symbol-name "$work/build_identity.obj" | grep 'pnxprocess_' | sort)
for item in pnxprocess_version pnxprocess_build_date; do
  name=$(echo "$data_names" | grep -F "?$item@" || true)
  declared=$([ -n "$name" ] && "$undname" "$name" | sed -n 2p)
  if [ "$declared" != "char const *const $item" ]; then
    echo "FAIL: the MSVC name of $item is '${name:-none}', which reads as '$declared'"
    exit 1
  fi
done

{ grep -v '^pnxprocess_' "$expected"; echo "$data_names"; } | sort >"$work/expected"
dump=$("$objdump" -p "$dll")
actual=$(echo "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
         sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort)
if ! diff "$work/expected" <(echo "$actual"); then
  echo "FAIL: exported names differ from the expected ones (< expected, > actual)"
  exit 1
fi

imports=$(echo "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p')
unexpected=$(echo "$imports" | grep -viE '^(KERNEL32\.dll|msvcrt\.dll|api-ms-win-crt-.*\.dll)$' || true)
if [ -n "$unexpected" ]; then
  echo "FAIL: the DLL imports non-system DLLs: $unexpected"
  exit 1
fi
echo "exports and imports as expected: $(echo "$actual" | wc -l) names:"
echo "$actual" | sed 's/^/  /'
echo "imports: $(echo $imports)"
