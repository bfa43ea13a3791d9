#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Prints the root of an arm64 Java runtime unpacked from Debian's packages
# into a cache outside the source tree, for running under qemu-aarch64.
#   scripts/fetch-arm64-jdk.sh
# Its java is ROOT/usr/lib/jvm/java-17-openjdk-arm64/bin/java; its libraries
# beyond the cross sysroot's are in ROOT/lib/aarch64-linux-gnu.
# PNX_CACHE_DIR chooses the cache (default: ~/.cache/pnxprocess).
#
# The packages are downloaded and unpacked, never installed (unpack-debs.sh);
# the machine's own JDK is not touched.
set -euo pipefail
packages=(openjdk-17-jre-headless:arm64 zlib1g:arm64)

cache=${PNX_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/pnxprocess}
root=$cache/arm64-jre
if [ -f "$root/.complete" ]; then
  echo "$root"
  exit 0
fi

. "$(dirname "$0")/unpack-debs.sh"
pnx_unpack_debs "$root.part" "$cache/arm64-debs" "${packages[@]}"
# The runtime's configuration links point at /etc, where the host's own JDK
# keeps its files; point them at the unpacked copies instead.
find "$root.part" -type l -lname '/etc/java-17-openjdk/*' -print0 |
  while IFS= read -r -d '' link; do
    ln -sfn "$root$(readlink "$link")" "$link"
  done
rm -rf "$root"
touch "$root.part/.complete"
mv "$root.part" "$root"
echo "$root"
