#!/usr/bin/env bash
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
zig=$dir/ziglang/zig

if [ -f "$dir/.complete" ] && [ -x "$zig" ]; then
  echo "$zig"
  exit 0
fi

mkdir -p "$cache"
verified() { echo "$sha256  $cache/$wheel" | sha256sum --check --status; }
if ! { [ -f "$cache/$wheel" ] && verified; }; then
  rm -f "$cache/$wheel"
  python3 -m pip download --quiet --disable-pip-version-check --no-deps --only-binary=:all: \
    --platform manylinux_2_12_x86_64 --python-version 3.11 "ziglang==$version" -d "$cache" >&2
  if ! verified; then
    echo "FAIL: $cache/$wheel does not have the SHA-256 $sha256" >&2
    rm -f "$cache/$wheel"
    exit 1
  fi
fi

# Unpacked beside its final place, then moved there, so that a run stopped
# half way leaves nothing that looks complete. unzip keeps the execute bit.
rm -rf "$dir" "$dir.part"
unzip -q "$cache/$wheel" -d "$dir.part"
chmod +x "$dir.part/ziglang/zig"
touch "$dir.part/.complete"
mv "$dir.part" "$dir"
echo "$zig"
