#!/usr/bin/env bash
# The DLL's export table must hold exactly the expected names, and it may
# import only system DLLs.
set -euo pipefail
objdump=$1 dll=$2 expected=$3

dump=$("$objdump" -p "$dll")
actual=$(echo "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
         sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort)
if ! diff <(sort "$expected") <(echo "$actual"); then
  echo "FAIL: exported names differ from $expected (< expected, > actual)"
  exit 1
fi

imports=$(echo "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p')
unexpected=$(echo "$imports" | grep -viE '^(KERNEL32\.dll|msvcrt\.dll|api-ms-win-crt-.*\.dll)$' || true)
if [ -n "$unexpected" ]; then
  echo "FAIL: the DLL imports non-system DLLs: $unexpected"
  exit 1
fi
echo "exports and imports as expected: $(echo "$actual" | wc -l) names; imports: $(echo $imports)"
