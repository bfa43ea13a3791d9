#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# wine for every Windows test. With PNX_WINE_ROOT set, Wine 10 from that
# Debian 13 root (scripts/make-debian-root.sh), entered with bwrap, with /tmp,
# where Wine keeps its server's socket, and the paths in PNX_WINE_BINDS
# (separated by ":") bound read-write at the same path as outside. Without
# it, this machine's own Wine (Debian 12's 8.0), for the runtimes that Wine 10
# cannot run.
#   wine.sh ARG...             wine64 ARG...
#   wine.sh --server ARG...    wineserver ARG...
set -euo pipefail
program=/usr/lib/wine/wine64
if [ "${1:-}" = --server ]; then
  program=/usr/lib/wine/wineserver64
  shift
fi
if [ -z "${PNX_WINE_ROOT:-}" ]; then
  exec "$program" "$@"
fi
here=$(dirname "$(readlink -f "$0")")
binds=()
[ -n "${PNX_WINE_BINDS:-}" ] && IFS=: read -r -a binds <<<"$PNX_WINE_BINDS"
# No test needs a font or a display, and without these Wine 10 prints
# fontconfig's and Wayland's complaints on stderr, which the tests read.
export FONTCONFIG_FILE=$here/fonts.conf
export XDG_RUNTIME_DIR=/tmp/pnx-wine-runtime-$(id -u)
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
exec bash "$here/../java/in_debian_root.sh" "$PNX_WINE_ROOT" "$here" --rw /tmp "${binds[@]}" -- "$program" "$@"
