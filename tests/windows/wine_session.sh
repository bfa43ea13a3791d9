#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Starts or stops the Wine session that a build's Windows tests share.
#   wine_session.sh start|stop        (WINEPREFIX and PNX_WINE from the caller)
# PNX_WINE is tests/windows/wine.sh, whose --server runs the wineserver.
# start: a wineserver that stays until stopped, and the prefix made ready, all
# with their output on /dev/null. Wine's background services inherit the
# output of the process that starts them; started from a test, they would
# hold its output pipe open long after the JVM had exited.
set -euo pipefail
case ${1:-} in
  start)
    mkdir -p "${WINEPREFIX:?}"
    "${PNX_WINE:?}" --server -p </dev/null >/dev/null 2>&1
    "$PNX_WINE" wineboot --init </dev/null >/dev/null 2>&1
    ;;
  stop)
    "${PNX_WINE:?}" --server -k </dev/null >/dev/null 2>&1 || true
    ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
