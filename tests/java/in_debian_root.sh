#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs a command inside a Debian root made by scripts/make-debian-root.sh,
# without changing the machine or the root: bwrap builds a new / in memory
# with the root's top-level entries in it read-only, its own /proc, /dev and
# an empty /tmp, and each directory or file named before "--" at the same
# path as outside, so that paths in the command hold: read-only, or
# read-write after --rw. A top-level entry of the root under which such a
# path lies (/root, /home, /srv) is left out, so that the path can be made;
# the root's /usr and /etc always stay. The command starts in the caller's
# directory.
#   in_debian_root.sh ROOT [PATH...] [--rw PATH...] -- COMMAND...
set -euo pipefail
root=$1
shift
outside=() bind=--ro-bind skip=" proc dev tmp "
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  if [ "$1" = --rw ]; then
    bind=--bind
  else
    path=$(realpath -ms "$1")
    top=${path#/}
    top=${top%%/*}
    case $top in
      usr|etc|bin|lib|lib64|sbin) echo "in_debian_root.sh: cannot bind $path over the root's /$top" >&2; exit 2 ;;
    esac
    skip+="$top "
    outside+=("$bind" "$(readlink -f "$1")" "$path")
  fi
  shift
done
shift

binds=(--tmpfs /)
for entry in "$root"/*; do
  name=${entry##*/}
  case $skip in *" $name "*) continue ;; esac
  if [ -L "$entry" ]; then
    binds+=(--symlink "$(readlink "$entry")" "/$name")
  else
    binds+=(--ro-bind "$entry" "/$name")
  fi
done
binds+=(--proc /proc --dev /dev --tmpfs /tmp "${outside[@]}")
exec bwrap "${binds[@]}" \
  --setenv PATH /usr/local/bin:/usr/bin:/bin --unsetenv JAVA_HOME --chdir "$PWD" -- "$@"
