#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The shared library's dynamic symbol table must hold exactly the expected
# symbols, and it may depend on no library beyond the C and C++ runtimes
# (glibc's libc, libm, libpthread, libdl and loader; libstdc++ and libgcc_s).
#   check_exports.sh LIBRARY EXPECTED [NM READELF]   (a cross build's tools)
set -euo pipefail
lib=$1 expected=$2 nm=${3:-nm} readelf=${4:-readelf}

actual=$("$nm" -D --defined-only "$lib" | awk '{print $3}' | sort)
if ! diff <(sort "$expected") <(echo "$actual"); then
  echo "FAIL: exported symbols differ from $expected (< expected, > actual)"
  exit 1
fi

needed=$("$readelf" -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
unexpected=$(echo "$needed" | grep -vE '^(libstdc\+\+\.so|libm\.so|libgcc_s\.so|libc\.so|libpthread\.so|libdl\.so|ld-linux|ld64\.so)' || true)
if [ -n "$unexpected" ]; then
  echo "FAIL: unexpected runtime dependencies: $unexpected"
  exit 1
fi
echo "exports and dependencies as expected: $(echo "$actual" | wc -l) symbols"
