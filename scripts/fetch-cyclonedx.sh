#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Prints a directory to put on PYTHONPATH that holds cyclonedx-python-lib
# with its JSON schema validator: the wheels of scripts/cyclonedx-requirements.txt,
# each pinned by version and SHA-256, downloaded once with pip into a cache
# outside the source tree and installed there, never into any Python here.
# A second run fetches nothing.
#   scripts/fetch-cyclonedx.sh
# PNX_CACHE_DIR chooses the cache (default: ~/.cache/pnxprocess).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
requirements=$here/cyclonedx-requirements.txt
cache=${PNX_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/pnxprocess}
# The directory's name follows the pins, so a changed pin installs afresh.
pins=$(grep -v '^#' "$requirements" | sha256sum | cut -c1-12)
wheels=$cache/cyclonedx-wheels
dir=$cache/cyclonedx-python-lib-$pins
if [ ! -f "$dir/.complete" ]; then
  . "$here/progress.sh"
  pip=(python3 -m pip --quiet --disable-pip-version-check)
  # pip download checks every file against its pinned SHA-256, also those
  # that a run before left in the cache.
  pnx_heartbeat "fetching cyclonedx-python-lib and its validator from PyPI into $wheels, once" "" \
    "${pip[@]}" download --require-hashes --no-deps --only-binary=:all: -r "$requirements" -d "$wheels" >&2
  rm -rf "$dir" "$dir.part"
  "${pip[@]}" install --require-hashes --no-deps --no-index --find-links "$wheels" --target "$dir.part" \
    -r "$requirements" >&2
  touch "$dir.part/.complete"
  mv "$dir.part" "$dir"
fi
echo "$dir"
