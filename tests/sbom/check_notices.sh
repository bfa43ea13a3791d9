#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The jar's META-INF/THIRD-PARTY as a redistributor reads it: for each native
# in the jar, every component that its toolchain put into it, with the
# version installed here, the licence, and the text or notice that the
# licence asks to go with a binary.
#   check_notices.sh JAR zig=ZIG PLATFORM...   (ZIG empty: the Linux natives are g++ builds)
set -euo pipefail
jar=$1 zig=${2#zig=}
shift 2
notices=$(unzip -p "$jar" META-INF/THIRD-PARTY) || { echo "FAIL: $jar has no META-INF/THIRD-PARTY"; exit 1; }
failed=0
# has SECTION-TITLE PLATFORM TEXT...: the section names the platform among
# those it is in, and holds each text.
has() {
  local title=$1 platform=$2 section text
  shift 2
  # awk reads a here-string, not a pipe: it stops at the section's end, and
  # under pipefail a writer cut off by that would end the script silently.
  section=$(awk -v t="$title" 'index($0, t) == 1 { on = 1 } on && /^#####/ { exit } on' <<<"$notices")
  if [ -z "$section" ]; then echo "FAIL: no section '$title'"; failed=1; return; fi
  grep -Eq "^In: (every native|.*\\b$platform\\b)" <<<"$section" || { echo "FAIL: '$title' does not name $platform"; failed=1; }
  for text in "$@"; do
    grep -qF -- "$text" <<<"$section" || { echo "FAIL: '$title' lacks: $text"; failed=1; }
  done
}
boost=$(awk '/^#define BOOST_VERSION /{ v = $3; printf "%d.%d.%d", v / 100000, v / 100 % 1000, v % 100 }' \
  /usr/include/boost/version.hpp)
for platform in "$@"; do
  has "Boost" "$platform" "Version: $boost" "Licence: BSL-1.0" "Boost Software License - Version 1.0"
  case $platform in
    linux-*)
      if [ -n "$zig" ]; then
        has "LLVM libc++" "$platform" "as zig $("$zig" version) ships it" "Licence: Apache-2.0 WITH LLVM-exception" \
          "---- LLVM Exceptions to the Apache 2.0 License ----"
        grep -q "^shared libraries, and nothing of a C library is copied into them.\$" <<<"$notices" ||
          { echo "FAIL: nothing says that no C library's code is in the Linux natives"; failed=1; }
        if [ "$platform" = linux-arm ]; then
          has "zig's compiler_rt" "$platform" "Licence: MIT" "Copyright (c) Zig contributors" \
            "The above copyright notice and this permission notice shall be included in"
        fi
      else
        has "GCC's startup files" "$platform" "GCC-exception-3.1"
      fi ;;
    windows-*)
      mingw=$(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev)
      has "MinGW-w64 winpthreads" "$platform" "Version: $mingw" "Copyright: 2011-2016 mingw-w64 project" \
        "The above copyright notice and this permission notice shall be" "Copyright: 2010 Lockless Inc." \
        "Redistributions in binary form must reproduce the above copyright"
      has "MinGW-w64 runtime" "$platform" "Version: $mingw" "License: ZPL-2.1" \
        "Redistributions in binary form must reproduce the accompanying" "Copyright: 1997-2001 Lucent Technologies" \
        "LUCENT DISCLAIMS ALL WARRANTIES"
      has "GCC runtime" "$platform" "Version: $(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)" \
        "GCC RUNTIME LIBRARY EXCEPTION" "1. Grant of Additional Permission." ;;
  esac
done
[ "$failed" -eq 0 ] && echo "META-INF/THIRD-PARTY: $(grep -c '^#####' <<<"$notices") components for $*"
exit "$failed"
