#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Takes one native out of the jar, as it ships, and checks it as a whole: a
# check of its exports, then its two data items, read by loading it: the
# version, and the build's date, which in a release is the date of
# SOURCE_DATE_EPOCH (EPOCH; empty for a developer's build). The version is
# also read from the file, after its what(1) marker, as Java reads it.
#   check_shipped_native.sh JAR PLATFORM VERSION EPOCH READER -- CHECK...
# READER: a command that loads the library named after it and prints
# "version|date" (read_build_identity, under an emulator or Wine where
# needed). CHECK: the export check, in which {} stands for the library.
set -euo pipefail
jar=$1 platform=$2 version=$3 epoch=$4 reader=$5
shift 5
[ "$1" = -- ] && shift

case $platform in
  windows-*) name=pnxprocess.dll ;;
  *) name=libpnxprocess.so ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
lib=$work/$name
unzip -p "$jar" "com/velmora/toolbox/parnex/nativedkorrin/natives/$platform/$name" >"$lib" ||
  { echo "FAIL: $jar holds no $platform/$name"; exit 1; }

command=()
for arg in "$@"; do command+=("${arg//\{\}/$lib}"); done
"${command[@]}"

# shellcheck disable=SC2086
identity=$($reader "$lib" | tr -d '\r')
expected_date='^(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] [0-9]{4}$'
[ -n "$epoch" ] && expected_date="^$(LC_ALL=C date -u -d "@$epoch" '+%b %e %Y')\$"
if [ "${identity%%|*}" != "$version" ] || ! [[ ${identity#*|} =~ $expected_date ]]; then
  echo "FAIL: $platform in the jar reads '$identity'; expected '$version|' and a date matching $expected_date"
  exit 1
fi
# The same version after the what(1) marker, where Availability.nativeVersion() reads it in the file.
marked=$(LC_ALL=C grep -a -o -P '@\(#\)pnxprocess [^\x00]*(?=\x00)' "$lib" | head -n 1 || true)
if [ "$marked" != "@(#)pnxprocess $version" ]; then
  echo "FAIL: $platform in the jar carries '${marked:-no marker}'; expected '@(#)pnxprocess $version'"
  exit 1
fi
echo "$platform in the jar: $identity"
