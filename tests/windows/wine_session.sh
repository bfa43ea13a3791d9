#!/usr/bin/env bash
# Starts or stops the Wine session that a build's Windows tests share.
#   wine_session.sh start|stop        (WINEPREFIX and PNX_WINE from the caller)
# start: a wineserver that stays until stopped, and the prefix made ready, all
# with their output on /dev/null. Wine's background services inherit the
# output of the process that starts them; started from a test, they would
# hold its output pipe open long after the JVM had exited.
set -euo pipefail
wineserver=$(dirname "$(readlink -f "${PNX_WINE:?}")")/wineserver64
[ -x "$wineserver" ] || wineserver=wineserver
case ${1:-} in
  start)
    mkdir -p "${WINEPREFIX:?}"
    "$wineserver" -p </dev/null >/dev/null 2>&1
    "$PNX_WINE" wineboot --init </dev/null >/dev/null 2>&1
    ;;
  stop)
    "$wineserver" -k </dev/null >/dev/null 2>&1 || true
    ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
