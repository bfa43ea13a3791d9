#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# META-INF/THIRD-PARTY against what each native's link took: every archive
# of a toolchain that gave the native code must belong to a component that
# the notices name for that platform, and every component named must have
# given code. A native that starts to take code from another archive (a new
# toolchain, say, with its glibc's libc_nonshared.a or compiler_rt) fails
# here until the notices say what it carries. Archives linked as shared
# libraries (zig's glibc stubs) carry nothing into the native.
#   check_linked.sh JAR PLATFORM=CROSS-BUILD-DIR...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
jar=$1
shift
notices=$(unzip -p "$jar" META-INF/THIRD-PARTY)
failed=0
# component ARCHIVE: how the title of the notices' section begins that the
# archive belongs to.
component() {
  case $1 in
    libc++.a|libc++abi.a|libunwind.a) echo "LLVM libc++" ;;
    libcompiler_rt.a) echo "zig's compiler_rt" ;;
    libpthread.a|libwinpthread.a) echo "MinGW-w64 winpthreads" ;;
    libmingw32.a|libmingwex.a|libmsvcrt.a|dllcrt2.o) echo "MinGW-w64 runtime" ;;
    libstdc++.a|libgcc.a|libgcc_eh.a|crtbegin.o|crtend.o) echo "GCC runtime" ;;
    *) ;;
  esac
}
for pair in "$@"; do
  platform=${pair%%=*} dir=${pair#*=}
  # The titles of the sections whose In: line names this platform or every native.
  named=$(awk -v p="$platform" '/^#####/ { getline title; next }
    /^In: / && ($0 ~ ("[ ]" p "([ ]|$)") || $0 == "In: every native") { print title }' <<<"$notices")
  linked=$(bash "$here/../../scripts/linked-archives.sh" "$dir" | awk '$2 != "-" || $1 ~ /[.]o$/ { print $1 }' | sort -u)
  given=""
  for archive in $linked; do
    [[ $archive == *.so* ]] && continue
    key=$(component "$archive")
    if [ -z "$key" ]; then
      echo "FAIL: $platform: code from $archive, which no component of the notices covers"; failed=1; continue
    fi
    grep -qF -- "$key" <<<"$(cut -c1-${#key} <<<"$named")" ||
      { echo "FAIL: $platform: code from $archive, but the notices name no '$key' for $platform"; failed=1; }
    given+="$key"$'\n'
  done
  while IFS= read -r title; do
    [ -z "$title" ] || [[ $title == Boost* ]] && continue
    covered=false
    while IFS= read -r key; do [ -n "$key" ] && [[ $title == "$key"* ]] && covered=true; done <<<"$given"
    $covered || { echo "FAIL: $platform: the notices name '$title', whose code the link did not take"; failed=1; }
  done <<<"$named"
  echo "$platform: $(tr '\n' ' ' <<<"$linked")-> $(sort -u <<<"$given" | grep . | tr '\n' ';')"
done
exit "$failed"
