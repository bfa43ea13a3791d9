#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Prints the path of Debian 13's qemu-user program PROGRAM (such as
# qemu-loongarch64), from a Debian 13 root in the cache with qemu-user
# (scripts/make-debian-root.sh), for what this machine's qemu cannot run:
# Debian 12's qemu 7.2 stops with SIGILL on zig's loongarch64 code, Debian
# 13's qemu 10 runs it. Nothing is installed on the machine. Debian 13's
# qemu-user programs are static, so they run outside their root; one that is
# not, or is reached through a link, is refused before it is ever run.
#   scripts/fetch-trixie-qemu.sh PROGRAM
set -euo pipefail
program=$1
# A name alone, never a path that could lead out of the root's /usr/bin.
if ! [[ $program =~ ^qemu-[a-z0-9_]+$ ]]; then
  echo "FAIL: $program is not a qemu-user program's name" >&2
  exit 2
fi
root=$(bash "$(dirname "$0")/make-debian-root.sh" trixie qemu-user)
qemu=$root/usr/bin/$program
# Neither it nor a folder on its way may be a link, which could name a file
# outside the root.
if [ ! -f "$qemu" ] || [ "$(realpath -e "$qemu")" != "$(realpath -e "$root")/usr/bin/$program" ]; then
  echo "FAIL: $qemu is not a file of Debian 13's qemu-user" >&2
  exit 1
fi
# Static: no program interpreter and no library needed, so that it takes
# nothing from this machine's /lib. (A here-string, not a pipe into grep -q,
# whose early exit would fail the pipeline under pipefail and let it pass.)
if grep -qE 'INTERP|\(NEEDED\)' <<<"$(LC_ALL=C readelf --program-headers --dynamic "$qemu")"; then
  echo "FAIL: $qemu is not a static program; it would run with this machine's libraries" >&2
  exit 1
fi
echo "$qemu"
