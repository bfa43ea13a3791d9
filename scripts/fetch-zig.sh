#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Prints the path of a zig executable, fetched once into a cache outside the
# source tree: the pinned ziglang wheel from PyPI, checked against the SHA-256
# below before it is unpacked. A second run fetches nothing.
#   scripts/fetch-zig.sh
# PNX_CACHE_DIR chooses the cache (default: ~/.cache/pnxprocess).
#
# Zig's C/C++ driver is what builds the Linux natives in the jar: it links
# against the symbol versions of an old glibc named in its target, and links
# its C++ runtime in, so the libraries load on any glibc from that one on.
set -euo pipefail

version=0.17.0
wheel=ziglang-$version-py3-none-manylinux_2_12_x86_64.manylinux2010_x86_64.musllinux_1_1_x86_64.whl
sha256=97079827064a7492cce5541ceb438ae8003ce1e54e399676da2d62fb7a5dc08b

cache=${PNX_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/pnxprocess}
dir=$cache/ziglang-$version
. "$(dirname "$0")/pypi-wheel.sh"
pnx_unpacked_wheel ziglang "$version" manylinux_2_12_x86_64 "$wheel" "$sha256" "$dir"
echo "$dir/ziglang/zig"
