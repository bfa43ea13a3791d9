# SPDX-License-Identifier: Apache-2.0
# Sourced by the scripts that fetch, make roots, build or test for long: no
# stretch of more than about 30 seconds passes without a line on stderr.
# PNX_PROGRESS_SECONDS changes the 30.
#
# pnx_heartbeat LABEL LOG COMMAND...: prints LABEL, runs COMMAND, and every
# 30 seconds that it runs prints that it still does, with the last line of
# the file LOG where LOG is not empty (a log that COMMAND writes). Returns
# COMMAND's status.
pnx_heartbeat() {
  local label=$1 log=$2 pid start next status=0 last every=${PNX_PROGRESS_SECONDS:-30}
  shift 2
  echo "$label" >&2
  "$@" &
  pid=$!
  start=$SECONDS next=$every
  while kill -0 "$pid" 2>/dev/null; do
    sleep 1
    if [ $((SECONDS - start)) -ge "$next" ] && kill -0 "$pid" 2>/dev/null; then
      last=""
      [ -n "$log" ] && [ -f "$log" ] && last=$(tail -n 1 "$log" | cut -c1-100)
      echo "  ... $((SECONDS - start)) s${last:+, at: $last}" >&2
      next=$((next + every))
    fi
  done
  wait "$pid" || status=$?
  return "$status"
}

# pnx_logged LOG COMMAND...: COMMAND with its stdout and stderr added to the
# file LOG, for pnx_heartbeat to show the last line of.
pnx_logged() {
  local log=$1
  shift
  "$@" >>"$log" 2>&1
}

# pnx_watch COMMAND...: runs COMMAND with its stdout and stderr on stdout,
# line by line, and after every 30 seconds without a line prints what is
# still running: the ctest entries that it has started and not finished
# (with -j ctest prints "Start N: NAME" as each starts), else COMMAND
# itself. Returns COMMAND's status.
pnx_watch() {
  local status
  "$@" 2>&1 | _pnx_watch_lines "$*"
  status=${PIPESTATUS[0]}
  return "$status"
}

_pnx_watch_lines() {
  local what=$1 line rest="" quiet=0 got name running_now every=${PNX_PROGRESS_SECONDS:-30}
  local -A running=()
  while :; do
    got=0
    IFS= read -r -t "$every" line || got=$?
    if [ "$got" -eq 0 ]; then
      line=$rest$line rest="" quiet=0
      printf '%s\n' "$line"
      if [[ $line =~ ^\ *Start\ +[0-9]+:\ (.+)$ ]]; then
        running[${BASH_REMATCH[1]}]=$SECONDS
      elif [[ $line =~ Test\ +\#[0-9]+:\ ([^ ]+)\  ]]; then
        unset "running[${BASH_REMATCH[1]}]"
      fi
    elif [ "$got" -gt 128 ]; then
      # A timeout; what came of a line so far is kept for the rest of it.
      rest+=$line quiet=$((quiet + every))
      running_now=""
      for name in "${!running[@]}"; do
        running_now+="${running_now:+, }$name ($((SECONDS - running[$name])) s)"
      done
      echo "  [no output for $quiet s; still running: ${running_now:-$what}]"
    else
      [ -z "$rest$line" ] || printf '%s\n' "$rest$line"
      return 0
    fi
  done
}
