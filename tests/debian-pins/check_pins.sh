#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The check of a moving suite's root against its pins (scripts/debian-pins.sh),
# on fixtures: the pins served, a version moved, a package gone and one new,
# no pins at all, a suite that does not move, and the pins written anew.
# Each says so in a line, and none fails.
#   check_pins.sh SOURCE WORK
set -euo pipefail
source=$1 work=$2
rm -rf "$work"
mkdir -p "$work/scripts/debian-pins"
cp "$source/scripts/debian-pins.sh" "$work/scripts/"
fail() { echo "FAIL: $*"; exit 1; }
pins=$work/scripts/debian-pins/forky-loong64.txt
printf '# a comment\nlibc6 2.43-7\nopenjdk-21-jre-headless 21.0.13+9-1\nbsdutils 1:2.42.4-1\n' >"$pins"

# case SUITE SERVED-LINES EXPECTED-LINE...: the check's stderr holds each line expected, exactly.
case_of() {
  local suite=$1 served=$2 out line
  shift 2
  printf '%b' "$served" >"$work/served"
  out=$(bash -c '. "$1/scripts/debian-pins.sh"; pnx_check_pins "$2" loong64 "$3"' check "$work" "$suite" \
    "$work/served" 2>&1) || fail "the check failed for $suite: $out"
  for line in "$@"; do
    grep -qxF -- "$line" <<<"$out" || fail "for $suite with $(tr '\n' ',' <"$work/served"), no line '$line' in: $out"
  done
  [ $# -gt 0 ] || [ -z "$out" ] || fail "a suite that does not move was checked: $out"
}
case_of forky 'bsdutils 1:2.42.4-1\nlibc6 2.43-7\nopenjdk-21-jre-headless 21.0.13+9-1\n' \
  "Debian forky for loong64 serves the versions of forky-loong64.txt, which its root was tested with"
case_of forky 'libc6 2.43-8\nopenjdk-21-jre-headless 21.0.13+9-1\nbsdutils 1:2.42.4-1\n' \
  "NOTE: Debian forky for loong64 no longer serves every version of $pins, which its root was tested with: the root takes the nearest, what forky serves today, for each package that moved:" \
  "  libc6: tested 2.43-7, now 2.43-8"
case_of forky 'libc6 2.43-7\nbsdutils 1:2.42.4-1\nlibnew 1.0\n' \
  "  openjdk-21-jre-headless: tested 21.0.13+9-1, now (none)" "  libnew: tested (none), now 1.0"
case_of bookworm 'libc6 2.36-9\n'
rm "$pins"
case_of forky 'libc6 2.43-7\n' \
  "NOTE: Debian forky still moves, and $pins, the versions its loong64 root was tested with, is missing: the root takes what forky serves today"
# Moving them: written from what was served, then what they check against.
PNX_DEBIAN_WRITE_PINS=1 case_of forky 'openjdk-21-jre-headless 21.0.14+1-1\nlibc6 2.43-9\n' \
  "wrote the versions that Debian forky served for loong64 into $pins"
[ "$(grep -v '^#' "$pins")" = $'libc6 2.43-9\nopenjdk-21-jre-headless 21.0.14+1-1' ] || fail "the pins written: $(cat "$pins")"
case_of forky 'libc6 2.43-9\nopenjdk-21-jre-headless 21.0.14+1-1\n' \
  "Debian forky for loong64 serves the versions of forky-loong64.txt, which its root was tested with"
echo "the pins of a moving suite: held, moved, missing, written, each said"
