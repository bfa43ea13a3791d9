#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Starts or stops the Wine session that a build's Windows tests share, and
# ends the Wine processes that a run left.
#   wine_session.sh start|stop        (WINEPREFIX and PNX_WINE from the caller)
#   wine_session.sh sweep DIR...
# PNX_WINE is tests/windows/wine.sh, whose --server runs the wineserver.
# start: a wineserver that stays until stopped, and the prefix made ready, all
# with their output on /dev/null. Wine's background services inherit the
# output of the process that starts them; started from a test, they would
# hold its output pipe open long after the JVM had exited.
# stop: the wineserver told to end, then every process of the session that
# is still there ended by its id. A process of the session is one whose
# environment names this WINEPREFIX, as Wine passes it on to each program it
# starts. wineserver -k alone is not enough: it finds the server through the
# lock that the server holds in its directory, and a server can lose that
# lock while it runs (seen after the Windows JVM suites, where -k returned 1
# and left 42 processes). Fails while any process of the session is left.
# sweep: the same for every process whose WINEPREFIX lies under one of the
# DIRs, for scripts/run-tests.sh once a Windows half has ended, passed or
# failed; fails if it found any, naming them.
set -euo pipefail

# pids EXACT|UNDER PATH...: the ids of the processes whose WINEPREFIX is one
# of the PATHs (EXACT) or lies under one (UNDER). This script runs without a
# WINEPREFIX of its own (see below), so it never finds itself.
pids() {
  local how=$1 path escaped patterns=()
  shift
  for path in "$@"; do
    escaped=$(sed 's/[][\.*^$+?(){}|/]/\\&/g' <<<"$path")
    if [ "$how" = EXACT ]; then patterns+=(-e "^WINEPREFIX=$escaped\$"); else patterns+=(-e "^WINEPREFIX=$escaped/"); fi
  done
  { grep -lzE "${patterns[@]}" /proc/[0-9]*/environ 2>/dev/null || true; } | sed -n 's|^/proc/\([0-9]*\)/environ$|\1|p' |
    { grep -vx "$$" || true; }
}

# describe PID...: each with its command line, one a line.
describe() {
  local pid
  for pid in "$@"; do
    echo "  $pid $( (tr '\0' ' ' </proc/"$pid"/cmdline | sed 's/ *$//') 2>/dev/null || echo '(gone)')"
  done
}

# end_all EXACT|UNDER PATH...: SIGKILL to each of those processes until none
# is left or ten seconds have passed; prints those that are left.
end_all() {
  local try found
  for try in $(seq 50); do
    mapfile -t found < <(pids "$@")
    [ ${#found[@]} -gt 0 ] || return 0
    kill -KILL "${found[@]}" 2>/dev/null || true
    sleep 0.2
  done
  mapfile -t found < <(pids "$@")
  describe "${found[@]}"
}

case ${1:-} in
  start)
    mkdir -p "${WINEPREFIX:?}"
    "${PNX_WINE:?}" --server -p </dev/null >/dev/null 2>&1
    "$PNX_WINE" wineboot --init </dev/null >/dev/null 2>&1
    ;;
  stop)
    prefix=$(cd "${WINEPREFIX:?}" && pwd)
    status=0
    "${PNX_WINE:?}" --server -k </dev/null >/dev/null 2>&1 || status=$?
    exec env -u WINEPREFIX bash "$0" end "$prefix" "$status"
    ;;
  sweep)
    shift
    exec env -u WINEPREFIX bash "$0" end-under "$@"
    ;;
  end)  # PREFIX STATUS, from stop
    prefix=$2 status=$3
    # The server ends its programs as it goes down; what it leaves, or all of
    # them when it was not found, are ended here.
    sleep 1
    mapfile -t found < <(pids EXACT "$prefix")
    if [ ${#found[@]} -gt 0 ]; then
      echo "wineserver -k (exit status $status) left ${#found[@]} processes of $prefix; ending them:"
      describe "${found[@]}"
    fi
    left=$(end_all EXACT "$prefix")
    # A server ended so leaves its directory, named in the prefix (Debian's
    # Wine makes it under TMPDIR as wine-XXXXXX).
    server_dir=$(cat "$prefix/wineserver" 2>/dev/null || true)
    if [ ${#found[@]} -gt 0 ] && [[ $server_dir =~ ^wine-[A-Za-z0-9]+$ ]]; then
      rm -rf "${TMPDIR:-/tmp}/$server_dir"
    fi
    if [ -n "$left" ]; then
      echo "FAIL: processes of the Wine session $prefix are still running:"
      echo "$left"
      exit 1
    fi
    echo "the Wine session of $prefix has ended: none of its processes is left"
    ;;
  end-under)  # DIR..., from sweep
    shift
    dirs=()
    for dir in "$@"; do
      if [ -d "$dir" ]; then dirs+=("$(cd "$dir" && pwd)"); fi
    done
    [ ${#dirs[@]} -gt 0 ] || exit 0
    mapfile -t found < <(pids UNDER "${dirs[@]}")
    [ ${#found[@]} -gt 0 ] || exit 0
    echo "FAIL: ${#found[@]} Wine processes of a prefix under ${dirs[*]} were left running; ending them:"
    describe "${found[@]}"
    left=$(end_all UNDER "${dirs[@]}")
    [ -z "$left" ] || { echo "and these could not be ended:"; echo "$left"; }
    exit 1
    ;;
  *) echo "usage: $0 start|stop|sweep DIR..." >&2; exit 2 ;;
esac
