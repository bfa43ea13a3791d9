# SPDX-License-Identifier: Apache-2.0
# Sourced by scripts/make-debian-root.sh. A Debian suite that still moves
# (forky, sid) changes its packages from day to day, and its pool keeps only
# the versions it serves: its root is held to the versions it was tested
# with, scripts/debian-pins/SUITE-ARCH.txt ("PACKAGE VERSION" lines), by
# checking what the suite served against them.
#
# pnx_check_pins SUITE ARCH SERVED: SERVED holds the "PACKAGE VERSION" lines
# of what the suite served for the root. For a moving suite, says whether
# they are the pins; where a version is gone, names each package that moved
# and takes what the suite serves now, the nearest. Never fails on it. With
# PNX_DEBIAN_WRITE_PINS=1, writes SERVED as the pins instead: that is how
# they move (docs/platforms.md).
pnx_moving_suite() {
  case $1 in forky|sid) return 0 ;; *) return 1 ;; esac
}

pnx_check_pins() {
  local suite=$1 arch=$2 served=$3 pins moved
  pnx_moving_suite "$suite" || return 0
  pins=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/debian-pins/$suite-$arch.txt
  if [ "${PNX_DEBIAN_WRITE_PINS:-}" = 1 ]; then
    { echo "# SPDX-License-Identifier: Apache-2.0"
      echo "# The packages of the Debian $suite root for $arch, and their versions, as made"
      echo "# on $(date -u +%Y-%m-%d) and tested with (scripts/debian-pins.sh)."
      LC_ALL=C sort -u "$served"; } >"$pins"
    echo "wrote the versions that Debian $suite served for $arch into $pins" >&2
    return 0
  fi
  if [ ! -f "$pins" ]; then
    echo "NOTE: Debian $suite still moves, and $pins, the versions its $arch root was tested with," \
      "is missing: the root takes what $suite serves today" >&2
    return 0
  fi
  moved=$(LC_ALL=C join -a 1 -a 2 -e '(none)' -o 0,1.2,2.2 <(grep -v '^#' "$pins" | LC_ALL=C sort -u) \
    <(LC_ALL=C sort -u "$served") | awk '$2 != $3 { print "  " $1 ": tested " $2 ", now " $3 }')
  if [ -z "$moved" ]; then
    echo "Debian $suite for $arch serves the versions of ${pins##*/}, which its root was tested with" >&2
    return 0
  fi
  echo "NOTE: Debian $suite for $arch no longer serves every version of $pins, which its root was" \
    "tested with: the root takes the nearest, what $suite serves today, for each package that moved:" >&2
  echo "$moved" >&2
}
