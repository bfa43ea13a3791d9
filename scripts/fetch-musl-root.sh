#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Prints the root of Debian's musl C library for amd64 and arm64, unpacked
# from Debian's packages into a cache outside the source tree. Its loaders,
# ROOT/lib/ld-musl-x86_64.so.1 and ROOT/lib/ld-musl-aarch64.so.1 (the second
# under qemu-aarch64), load the musl natives in the tests as a musl JVM would.
#   scripts/fetch-musl-root.sh
# PNX_CACHE_DIR chooses the cache (default: ~/.cache/pnxprocess).
#
# The packages are downloaded, never installed: apt checks each one against
# the signed package index, and dpkg-deb unpacks it. As for the arm64 JVM
# (fetch-arm64-jdk.sh), the one change to the machine is the arm64
# architecture added to dpkg's list, which apt needs to see arm64 packages.
set -euo pipefail
packages=(musl:amd64 musl:arm64)

cache=${PNX_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/pnxprocess}
root=$cache/musl-libc-root
if [ -f "$root/.complete" ]; then
  echo "$root"
  exit 0
fi

if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "arm64 packages are not visible to apt; as root run:" >&2
    echo "  dpkg --add-architecture arm64 && apt-get update" >&2
    exit 1
  fi
  dpkg --add-architecture arm64
  apt-get update -q >&2
fi

# As root, apt's own download user cannot write into the cache.
download=(apt-get download -q)
[ "$(id -u)" -eq 0 ] && download+=(-o APT::Sandbox::User=root)
debs=$cache/musl-libc-debs
rm -rf "$debs" "$root.part"
mkdir -p "$debs" "$root.part"
if ! (cd "$debs" && "${download[@]}" "${packages[@]}" >&2); then
  # The index may name versions since replaced.
  [ "$(id -u)" -eq 0 ] && apt-get update -q >&2
  (cd "$debs" && "${download[@]}" "${packages[@]}" >&2)
fi
for deb in "$debs"/*.deb; do
  dpkg-deb -x "$deb" "$root.part"
done
rm -rf "$debs" "$root"
touch "$root.part/.complete"
mv "$root.part" "$root"
echo "$root"
