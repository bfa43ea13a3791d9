# SPDX-License-Identifier: Apache-2.0
# Sourced by the commands that must not run at once under one HOME: they
# wait their turn, and say for what, every 30 seconds (PNX_PROGRESS_SECONDS),
# rather than hang or break each other. The lock is flock(1)'s, which the
# system releases when its holder ends, however it ends.
#
# pnx_locked LOCK WHAT COMMAND...: runs COMMAND holding the lock file LOCK,
# which names WHAT holds it, for those that wait. COMMAND's children do not
# hold the lock (flock -o): one left behind, such as a server that a test
# started, cannot keep the next command waiting. Returns COMMAND's status.
# A COMMAND run under LOCK already (PNX_LOCKS_HELD) runs at once.
pnx_locked() {
  local lock=$1 what=$2 flag status=0 waited=0 every=${PNX_PROGRESS_SECONDS:-30}
  shift 2
  case ":${PNX_LOCKS_HELD:-}:" in *":$lock:"*) "$@"; return ;; esac
  mkdir -p "$(dirname "$lock")"
  flag=$(mktemp)
  rm -f "$flag"
  # The command's first act, once it holds the lock: it says so in the lock's
  # file, for the waiters, and leaves the flag, which tells its own status
  # from flock's "not yet".
  local run=(env "PNX_LOCKS_HELD=${PNX_LOCKS_HELD:+$PNX_LOCKS_HELD:}$lock" bash -c \
    'printf "%s (pid %s, since %s UTC)\n" "$1" "$$" "$(date -u +%H:%M:%S)" >"$2"; : >"$3"; shift 3; exec "$@"' \
    pnx-locked "$what" "$lock" "$flag" "$@")
  flock -n -o "$lock" "${run[@]}" || status=$?
  if [ ! -e "$flag" ]; then
    echo "waiting for $(_pnx_holder "$lock") to finish (lock: $lock)" >&2
    while :; do
      status=0
      flock -w "$every" -o "$lock" "${run[@]}" || status=$?
      [ -e "$flag" ] && break
      waited=$((waited + every))
      echo "  ... still waiting after $waited s for $(_pnx_holder "$lock")" >&2
    done
  fi
  rm -f "$flag"
  return "$status"
}

# What holds LOCK, as its holder wrote it: it writes just after it takes it.
_pnx_holder() {
  local holder="" _
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    holder=$(cat "$1" 2>/dev/null || true)
    [ -n "$holder" ] && break
    sleep 0.1
  done
  echo "${holder:-another command}"
}

# pnx_release_turn SCRIPT ARG...: in a release command (run-tests.sh,
# install-maven.sh), re-runs SCRIPT ARG... in its turn and exits with its
# status; returns in the run that holds the turn. Under one HOME the
# release commands share the release build folder and zig's cache
# (~/.cache/zig), in which two builds at once deadlocked: two zig c++ at
# 0 % CPU, each waiting on the other's lock.
pnx_release_turn() {
  local script=$1 lock=${XDG_CACHE_HOME:-$HOME/.cache}/pnxprocess/release.lock status=0
  shift
  case ":${PNX_LOCKS_HELD:-}:" in *":$lock:"*) return 0 ;; esac
  pnx_locked "$lock" "$(basename "$script")${*:+ $*}, a release command under this HOME" \
    bash "$script" "$@" || status=$?
  exit "$status"
}
