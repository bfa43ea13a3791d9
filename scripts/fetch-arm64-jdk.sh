#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Prints the root of an arm64 Java runtime unpacked from Debian's packages
# into a cache outside the source tree, for running under qemu-aarch64.
#   scripts/fetch-arm64-jdk.sh
# Its java is ROOT/usr/lib/jvm/java-17-openjdk-arm64/bin/java; its libraries
# beyond the cross sysroot's are in ROOT/lib/aarch64-linux-gnu.
# PNX_CACHE_DIR chooses the cache (default: ~/.cache/pnxprocess).
#
# The packages are downloaded, never installed: apt checks each one against
# the signed package index, and dpkg-deb unpacks it. The machine's own JDK is
# not touched. The one change to the machine is the arm64 architecture added
# to dpkg's list, which apt needs to see arm64 packages at all.
set -euo pipefail
packages=(openjdk-17-jre-headless:arm64 zlib1g:arm64)

cache=${PNX_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/pnxprocess}
root=$cache/arm64-jre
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
debs=$cache/arm64-debs
rm -rf "$debs" "$root.part"
mkdir -p "$debs" "$root.part"
if ! (cd "$debs" && "${download[@]}" "${packages[@]}" >&2); then
  # The index may predate the architecture, or name versions since replaced.
  [ "$(id -u)" -eq 0 ] && apt-get update -q >&2
  (cd "$debs" && "${download[@]}" "${packages[@]}" >&2)
fi
for deb in "$debs"/*.deb; do
  dpkg-deb -x "$deb" "$root.part"
done
# The runtime's configuration links point at /etc, where the host's own JDK
# keeps its files; point them at the unpacked copies instead.
find "$root.part" -type l -lname '/etc/java-17-openjdk/*' -print0 |
  while IFS= read -r -d '' link; do
    ln -sfn "$root$(readlink "$link")" "$link"
  done
rm -rf "$debs" "$root"
touch "$root.part/.complete"
mv "$root.part" "$root"
echo "$root"
