#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Prints the path of a Debian root made once per machine in a cache outside
# the source tree: debootstrap's minimal base of SUITE, with the packages
# named installed into it by its own apt. The machine itself is not changed.
#   scripts/make-debian-root.sh [--arch ARCH] SUITE PACKAGE...
# With --arch, a root of another Debian architecture: i386 is made as the
# machine's own, since this machine runs its programs; any other is made
# without running one of its programs (debootstrap's first stage, --foreign,
# downloads the packages and their dependencies, and dpkg-deb unpacks each),
# and its absolute links are made relative, so that qemu-user, given the
# root with -L, finds what they name inside it (ppc64el's /lib64/ld64.so.2);
# it has no /tmp, /proc, /dev, /sys or /run, which qemu then takes from the
# machine.
# No maintainer script of such a root has run. What it holds is in its
# .versions, checked against the pins of a suite that still moves
# (scripts/debian-pins.sh).
# PNX_CACHE_DIR chooses the cache (default: ~/.cache/pnxprocess), and
# PNX_DEBIAN_MIRROR the mirror (default: http://deb.debian.org/debian).
# Needs root, as debootstrap does. tests/java/in_debian_root.sh enters the root.
set -euo pipefail
arch=""
if [ "${1:-}" = --arch ]; then
  arch=$2
  shift 2
fi
suite=$1
shift
packages=("$@")
mirror=${PNX_DEBIAN_MIRROR:-http://deb.debian.org/debian}

cache=${PNX_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/pnxprocess}
# The packages are part of the name, so a root with other contents is a
# different root, never one changed in place.
name=debian-$suite${arch:+-$arch}-$(printf '%s\n' "${packages[@]}" | sort | sha256sum | cut -c1-12)
root=$cache/$name
if [ -f "$root/.complete" ]; then
  echo "$root"
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "FAIL: making the Debian $suite root $root needs root (debootstrap)" >&2
  exit 1
fi
. "$(dirname "$0")/ensure-packages.sh"
. "$(dirname "$0")/progress.sh"
pnx_ensure_packages debootstrap >&2
# debootstrap knows the suites of its own time by name; a later one (forky,
# for loong64, on Debian 12's debootstrap) is made with sid's script, which
# Debian 9 to 13 use too.
script=()
if [ ! -e "/usr/share/debootstrap/scripts/$suite" ]; then
  script=(/usr/share/debootstrap/scripts/sid)
fi

mkdir -p "$cache"
log=$cache/$name.log

# debootstrap PART ARG...: debootstrap into the folder PART, which it makes
# anew, tried a second time if the first fails: it fetches each package
# once, with no retry of its own, and in one run of seven roots made side by
# side, one fetch failed that the mirror served at once when asked again.
debootstrap_twice() {
  local part=$1
  shift
  rm -rf "$part"
  pnx_logged "$log" debootstrap "$@" "$part" "$mirror" "${script[@]}" && return 0
  echo "debootstrap failed; once more (the first attempt's log is above this line in $log)" >>"$log"
  echo "  debootstrap failed: trying once more" >&2
  rm -rf "$part"
  pnx_logged "$log" debootstrap "$@" "$part" "$mirror" "${script[@]}"
}
echo "making the Debian $suite root${arch:+ for $arch} with ${packages[*]:-nothing more} in $root, once (log: $log)" >&2
: >"$log"
foreign=""
case $arch in
  ""|"$(dpkg --print-architecture)"|i386) ;;
  *) foreign=yes ;;
esac
if [ -n "$foreign" ]; then
  include=$(IFS=,; echo "${packages[*]}")
  if ! pnx_heartbeat "  downloading its packages from $mirror (debootstrap --foreign)" "$log" \
      debootstrap_twice "$root.part" --foreign --arch="$arch" --variant=minbase ${include:+--include="$include"} \
      "$suite"; then
    echo "FAIL: debootstrap --foreign of Debian $suite for $arch from $mirror failed." >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
  # What the suite served, from the packages themselves, checked against the
  # pins of a suite that still moves, and kept in the root.
  for deb in "$root.part/var/cache/apt/archives/"*.deb; do
    dpkg-deb --show --showformat='${Package} ${Version}\n' "$deb"
  done >"$root.part/.versions"
  . "$(dirname "$0")/debian-pins.sh"
  pnx_check_pins "$suite" "$arch" "$root.part/.versions"
  unpack_all() {
    local deb
    for deb in "$root.part/var/cache/apt/archives/"*.deb; do
      echo "unpacking ${deb##*/}"
      dpkg-deb -x "$deb" "$root.part"
    done >>"$log"
  }
  pnx_heartbeat "  unpacking them" "$log" unpack_all
  # An absolute link, /lib64/ld64.so.2 -> /lib/powerpc64le-linux-gnu/ld64.so.2,
  # relative to its own directory, so that it names the same file in the root.
  find "$root.part" -type l -lname '/*' -print0 |
    while IFS= read -r -d '' link; do
      target=$(readlink "$link")
      ln -sfn "$(realpath -ms --relative-to="$(dirname "$link")" "$root.part$target")" "$link"
    done
  # qemu takes a path from the root wherever the root has it: the machine's
  # own /tmp, /proc, /dev, /sys and /run must be seen instead.
  rm -rf "$root.part/var/cache/apt/archives/"*.deb "$root.part/debootstrap" "$root" \
    "$root.part/tmp" "$root.part/proc" "$root.part/dev" "$root.part/sys" "$root.part/run"
  touch "$root.part/.complete"
  mv "$root.part" "$root"
  echo "$root"
  exit 0
fi
if ! pnx_heartbeat "  debootstrap from $mirror" "$log" \
    debootstrap_twice "$root.part" ${arch:+--arch="$arch"} --variant=minbase "$suite"; then
  echo "FAIL: debootstrap of Debian $suite from $mirror failed; the mirror may no longer serve $suite." >&2
  tail -n 20 "$log" >&2
  exit 1
fi
if [ ${#packages[@]} -gt 0 ]; then
  # In a mount namespace of its own, so that /proc and /dev, which package
  # scripts need, are mounted into the root for this command only.
  if ! pnx_heartbeat "  installing ${packages[*]} into it with its own apt" "$log" \
      pnx_logged "$log" unshare -m -- sh -c 'mount -t proc proc "$1/proc" && mount --rbind /dev "$1/dev" && shift &&
      DEBIAN_FRONTEND=noninteractive chroot "$0" apt-get install -y -q -o Acquire::Retries=3 --no-install-recommends "$@"' \
      "$root.part" "$root.part" "${packages[@]}"; then
    echo "FAIL: installing ${packages[*]} into the Debian $suite root failed" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
fi
rm -rf "$root.part/var/cache/apt/archives/"*.deb "$root"
touch "$root.part/.complete"
mv "$root.part" "$root"
echo "$root"
