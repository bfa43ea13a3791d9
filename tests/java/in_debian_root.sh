#!/usr/bin/env bash
# Runs a command inside a Debian root made by scripts/make-debian-root.sh,
# without changing the machine or the root: bwrap builds a new / in memory
# with the root's top-level entries in it read-only, its own /proc, /dev and
# an empty /tmp, and each directory or file named before "--" at the same
# path as outside, read-only, so that paths in the command hold.
#   in_debian_root.sh ROOT PATH... -- COMMAND...
set -euo pipefail
root=$1
shift
binds=(--tmpfs /)
for entry in "$root"/*; do
  name=/${entry##*/}
  case $name in
    /proc|/dev|/tmp) ;;
    *) if [ -L "$entry" ]; then binds+=(--symlink "$(readlink "$entry")" "$name")
       else binds+=(--ro-bind "$entry" "$name"); fi ;;
  esac
done
binds+=(--proc /proc --dev /dev --tmpfs /tmp)
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  binds+=(--ro-bind "$(readlink -f "$1")" "$1")
  shift
done
shift
exec bwrap "${binds[@]}" \
  --setenv PATH /usr/local/bin:/usr/bin:/bin --unsetenv JAVA_HOME --chdir /tmp -- "$@"
