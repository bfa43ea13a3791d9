#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Prints the root of Debian's musl C library for amd64 and arm64, unpacked
# from Debian's packages into a cache outside the source tree. Its loaders,
# ROOT/lib/ld-musl-x86_64.so.1 and ROOT/lib/ld-musl-aarch64.so.1 (the second
# under qemu-aarch64), load the musl natives in the tests as a musl JVM would.
#   scripts/fetch-musl-root.sh
# PNX_CACHE_DIR chooses the cache (default: ~/.cache/pnxprocess).
#
# The packages are downloaded and unpacked, never installed (unpack-debs.sh).
set -euo pipefail
packages=(musl:amd64 musl:arm64)

cache=${PNX_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/pnxprocess}
root=$cache/musl-libc-root
if [ -f "$root/.complete" ]; then
  echo "$root"
  exit 0
fi

. "$(dirname "$0")/unpack-debs.sh"
pnx_unpack_debs "$root.part" "$cache/musl-libc-debs" "${packages[@]}"
rm -rf "$root"
touch "$root.part/.complete"
mv "$root.part" "$root"
echo "$root"
