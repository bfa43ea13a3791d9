#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The shared library's NEEDED entries must be exactly the names given, in
# any order: for a musl native, libc.so alone, which holds musl's whole C
# library, its loader, threads and dl included.
#   check_needed.sh LIBRARY READELF NAME...
set -euo pipefail
lib=$1 readelf=$2
shift 2

needed=$("$readelf" -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort)
expected=$(printf '%s\n' "$@" | sort)
if [ "$needed" != "$expected" ]; then
  echo "FAIL: $lib needs $(echo $needed); expected $(echo $expected)"
  exit 1
fi
echo "needs: $(echo $needed)"
