#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# wine_session.sh stop ends every process of its session even where
# wineserver -k cannot (here a wine.sh whose -k fails, as a server that has
# lost its lock makes it fail), and says what it ended.
#   wine_session_test.sh WORK      (PNX_WINE and PNX_WINE_ROOT from the caller)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1
rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX=$work/prefix WINEDEBUG=-all
printf '#!/bin/sh\n[ "$1 $2" = "--server -k" ] && exit 1\nexec "%s" "$@"\n' "${PNX_WINE:?}" >"$work/wine-without-k.sh"
chmod +x "$work/wine-without-k.sh"

# The Wine processes of the session: this script and its children carry the
# prefix too, and none of them is Wine.
wine_processes() {
  local pid
  { grep -lzx -F "WINEPREFIX=$WINEPREFIX" /proc/[0-9]*/environ 2>/dev/null || true; } |
    sed -n 's|^/proc/\([0-9]*\)/environ$|\1|p' | while read -r pid; do
      { tr '\0' ' ' 2>/dev/null </proc/"$pid"/cmdline || true; } | { grep -iE 'wine|[.]exe' || true; }
    done
}

bash "$here/wine_session.sh" start
running=$(wine_processes | wc -l)
[ "$running" -gt 0 ] || { echo "FAIL: the session started no process with WINEPREFIX=$WINEPREFIX"; exit 1; }
echo "the session runs $running Wine processes"

if ! PNX_WINE=$work/wine-without-k.sh bash "$here/wine_session.sh" stop >"$work/stop.log" 2>&1; then
  echo "FAIL: the stop failed:"; cat "$work/stop.log"; exit 1
fi
cat "$work/stop.log"
grep -q '^wineserver -k (exit status 1) left [0-9]* processes' "$work/stop.log" ||
  { echo "FAIL: the stop did not say what -k left"; exit 1; }
left=$(wine_processes)
[ -z "$left" ] || { echo "FAIL: Wine processes of the session are left:"; echo "$left"; exit 1; }
rm -rf "$work"
echo "no Wine process of the session is left"
