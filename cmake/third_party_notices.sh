#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Writes the jar's META-INF/THIRD-PARTY, and beside it a table of the same
# components for the SBOM: what each native carries of its toolchain, with
# the version that built it, its licence, what that licence asks of a binary
# redistribution, and the licence text or notice that it asks for. The texts
# come from the toolchains installed here: Debian's /usr/share/doc/*/copyright
# and the files inside the zig wheel; nothing is fetched.
#   third_party_notices.sh OUT TABLE zig=ZIG BOOST-INCLUDE-DIR PLATFORM...
# ZIG is empty where the Linux natives are this machine's own g++ builds (one
# word, zig=, because a custom command drops an empty argument).
#
# What each native contains was read from its link's map (lld's for zig,
# ld's for MinGW-w64; docs/licensing.md has the lists):
# - zig's Linux natives: libc++, libc++abi and libunwind members, and on
#   32-bit ARM members of zig's compiler_rt. zig's C libraries are stubs that
#   are linked against, as shared libraries; no crt object or
#   libc_nonshared.a member goes in.
# - the DLL: dllcrt2.o and members of libmingw32, libmingwex and libmsvcrt
#   (MinGW-w64), of libpthread (winpthreads), of libstdc++, libgcc and
#   libgcc_eh, and crtbegin.o and crtend.o (GCC).
# - every native: Boost.Thread's headers, compiled in.
set -euo pipefail
out=$1 table=$2 zig=${3#zig=} boost_include=$4
shift 4

mingw_doc=/usr/share/doc/mingw-w64-x86-64-dev/copyright
gcc_doc=/usr/share/doc/gcc-mingw-w64-base/copyright

# deb_version PACKAGE: its installed version.
deb_version() {
  dpkg-query -W -f='${Version}' "$1" 2>/dev/null ||
    { echo "FAIL: the Debian package $1 is not installed; its copyright file names the licence" >&2; exit 1; }
}

# dep5_stanza FILE FIRST-LINE: the stanza of a Debian copyright file that
# starts with FIRST-LINE, its text unindented.
dep5_stanza() {
  awk -v first="$2" '
    $0 == first { on = 1 }
    on && /^$/ { exit }
    on { sub(/^ \.$/, ""); sub(/^ /, ""); print }' "$1"
}

# dep5_license FILE NAME: the first text given for "License: NAME".
dep5_license() {
  awk -v name="License: $2" '
    on && !/^ / { exit }
    on { sub(/^ \.$/, ""); sub(/^ /, ""); print }
    $0 == name { getline line; if (line ~ /^ /) { on = 1; sub(/^ /, "", line); print line } }' "$1"
}

need_file() {
  [ -f "$1" ] || { echo "FAIL: $1 is missing: it holds the licence of what the natives carry" >&2; exit 1; }
}

boost_version=$(awk '/^#define BOOST_VERSION /{ v = $3; printf "%d.%d.%d", v / 100000, v / 100 % 1000, v % 100 }' \
  "$boost_include/boost/version.hpp")
boost_deb=$(dpkg-query -S "$(realpath "$boost_include/boost/version.hpp")" 2>/dev/null | awk -F: 'NR == 1 { print $1 }' || true)
boost_doc=/usr/share/doc/${boost_deb:-libboost-dev}/copyright

linux_zig=() linux_gcc=() windows=()
for platform in "$@"; do
  case $platform in
    windows-*) windows+=("$platform") ;;
    linux-*) if [ -n "$zig" ]; then linux_zig+=("$platform"); else linux_gcc+=("$platform"); fi ;;
    *) echo "FAIL: no notices known for the platform $platform" >&2; exit 1 ;;
  esac
done

: >"$table.part"
# row PLATFORMS NAME VERSION LICENCE PURL: one line of the SBOM's table.
row() {
  local platform
  for platform in $1; do
    printf '%s\t%s\t%s\t%s\t%s\n' "$platform" "$2" "$3" "$4" "$5" >>"$table.part"
  done
}

{
cat <<'EOF'
Third-party components in the native libraries of this jar

The Java classes and the library's own code are under the Apache License 2.0
(META-INF/LICENSE). Each native under natives/ also carries code of the
toolchain that built it. Each component below names the natives that carry
it, the version that built them, its licence, what that licence asks of a
binary redistribution such as this jar, and the licence text or notice.
EOF

section() {  # TITLE VERSION NATIVES LICENCE ASKS
  printf '\n%s\n%s\n' "##############################################################################" "$1"
  printf 'Version: %s\nIn: %s\nLicence: %s\nAsks of a binary redistribution: %s\n\n' "$2" "$3" "$4" "$5"
}

section "Boost (Boost.Thread's boost::mutex and the headers it includes)" \
  "$boost_version (Debian package ${boost_deb:-unknown})" "every native" "BSL-1.0" \
  "nothing: the licence's notice need not go with machine-executable object code. It is given here all the same."
need_file "$boost_doc"
dep5_license "$boost_doc" BSL-1.0
row "$*" boost "$boost_version" BSL-1.0 "pkg:generic/boost/boost@$boost_version"

if [ ${#linux_zig[@]} -gt 0 ]; then
  zig_dir=$(dirname "$zig")
  zig_version=$("$zig" version)
  libcxx=$(awk '/define _LIBCPP_VERSION [0-9]/{ v = $NF; printf "%d.%d.%d", v / 10000, v / 100 % 100, v % 100 }' \
    "$zig_dir/lib/libcxx/include/__config")
  section "LLVM libc++, libc++abi and libunwind (the C++ runtime, linked in)" \
    "$libcxx, as zig $zig_version ships it" "${linux_zig[*]}" "Apache-2.0 WITH LLVM-exception" \
    "nothing for these embedded portions: the LLVM exception lifts sections 4(a), 4(b) and 4(d) of the Apache License (a copy of the licence, notices of changes, the NOTICE file) for portions of the runtime embedded in an object form by compiling. The text is given here all the same, from zig's lib/libcxx/LICENSE.TXT; libc++abi's and libunwind's differ only in the name in their legacy section."
  need_file "$zig_dir/lib/libcxx/LICENSE.TXT"
  cat "$zig_dir/lib/libcxx/LICENSE.TXT"
  for part in libc++ libc++abi libunwind; do
    row "${linux_zig[*]}" "$part" "$libcxx" "Apache-2.0 WITH LLVM-exception" "pkg:generic/llvm/$part@$libcxx"
  done
  cat <<EOF

zig $zig_version's C libraries (glibc's libc.so.6, libpthread.so.0, libdl.so.2, ...,
and musl's libc.so) are only linked against: the natives name them as
shared libraries, and nothing of a C library is copied into them.
EOF
  # 32-bit ARM code calls arithmetic helpers that zig's compiler_rt supplies.
  compiler_rt=()
  for platform in "${linux_zig[@]}"; do
    [ "$platform" = linux-arm ] && compiler_rt+=("$platform")
  done
  if [ ${#compiler_rt[@]} -gt 0 ]; then
    section "zig's compiler_rt (the arithmetic helpers that 32-bit ARM code calls, linked in)" \
      "as zig $zig_version ships it" "${compiler_rt[*]}" "MIT" \
      "its copyright notice and permission notice in all copies or substantial portions: given here, from zig's LICENSE."
    need_file "$zig_dir/LICENSE"
    cat "$zig_dir/LICENSE"
    row "${compiler_rt[*]}" compiler-rt "$zig_version" MIT "pkg:generic/ziglang/compiler_rt@$zig_version"
  fi
fi

if [ ${#linux_gcc[@]} -gt 0 ]; then
  section "GCC's startup files of this machine's compiler (a developer's build, not a release)" \
    "$(g++ -dumpfullversion 2>/dev/null || echo unknown)" "${linux_gcc[*]}" \
    "GPL-3.0-or-later WITH GCC-exception-3.1" \
    "nothing: the GCC Runtime Library Exception lets code compiled with GCC be conveyed under terms of one's choice. These natives need the shared libstdc++ of the system they run on."
  row "${linux_gcc[*]}" gcc-runtime "$(g++ -dumpfullversion 2>/dev/null || echo unknown)" \
    "GPL-3.0-or-later WITH GCC-exception-3.1" "pkg:generic/gcc/gcc-runtime"
fi

if [ ${#windows[@]} -gt 0 ]; then
  need_file "$mingw_doc"
  need_file "$gcc_doc"
  mingw_version=$(deb_version mingw-w64-x86-64-dev)
  gcc_version=$(deb_version g++-mingw-w64-x86-64-posix)

  section "MinGW-w64 winpthreads (the POSIX threads that boost::mutex and libstdc++ use)" \
    "$mingw_version (Debian package mingw-w64-x86-64-dev)" "${windows[*]}" "MIT AND BSD-3-Clause" \
    "its copyright notices and permission notices in all copies: the MIT licence of winpthreads, and the BSD licence of its pthread.h, whose conditions go with binary redistributions."
  dep5_stanza "$mingw_doc" "Files: mingw-w64-libraries/winpthreads/*"
  echo
  dep5_license "$mingw_doc" expat
  echo
  dep5_stanza "$mingw_doc" "Files: mingw-w64-libraries/winpthreads/include/pthread.h"
  row "${windows[*]}" winpthreads "$mingw_version" "MIT AND BSD-3-Clause" \
    "pkg:deb/debian/mingw-w64-x86-64-dev@$mingw_version?arch=all"

  section "MinGW-w64 runtime (dllcrt2.o, and code of libmingw32, libmingwex and libmsvcrt)" \
    "$mingw_version (Debian package mingw-w64-x86-64-dev)" "${windows[*]}" \
    "ZPL-2.1 AND LicenseRef-Lucent AND LicenseRef-Public-Domain" \
    "the ZPL 2.1 asks that binary redistributions reproduce the copyright notice, its conditions and its disclaimer in the documentation; the Lucent licence of gdtoa and mingw_pformat, which the DLL's formatted printing uses, asks that its notice appear in supporting documentation. The startup code under crt/ is in the public domain and asks nothing; mingw_pformat's own author (Keith Marshall) asks nothing either."
  dep5_stanza "$mingw_doc" "Files: *"
  echo
  dep5_stanza "$mingw_doc" "Files: mingw-w64-crt/gdtoa/*"
  echo
  dep5_stanza "$mingw_doc" "Files: mingw-w64-crt/misc/basename.c"
  row "${windows[*]}" mingw-w64-runtime "$mingw_version" \
    "ZPL-2.1 AND LicenseRef-Lucent AND LicenseRef-Public-Domain" \
    "pkg:deb/debian/mingw-w64-x86-64-dev@$mingw_version?arch=all"

  section "GCC runtime: libstdc++, libgcc, libgcc_eh, crtbegin.o and crtend.o (linked in statically)" \
    "$gcc_version (Debian package g++-mingw-w64-x86-64-posix)" "${windows[*]}" \
    "GPL-3.0-or-later WITH GCC-exception-3.1" \
    "nothing: the GCC Runtime Library Exception lets a work that these runtime libraries were combined into by an eligible compilation (GCC alone, here) be conveyed under terms of one's choice. The exception is given here, from Debian's copyright file of the compiler."
  awk '/^GCC RUNTIME LIBRARY EXCEPTION$/ { on = 1 } on { print } on && /requirements of the license of GCC\.$/ { exit }' "$gcc_doc"
  row "${windows[*]}" gcc-runtime "$gcc_version" "GPL-3.0-or-later WITH GCC-exception-3.1" \
    "pkg:deb/debian/g%2B%2B-mingw-w64-x86-64-posix@$gcc_version?arch=amd64"
fi
} >"$out.part"
mv "$out.part" "$out"
mv "$table.part" "$table"
