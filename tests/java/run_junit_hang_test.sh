#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# run_junit.sh's deadline, against a stand-in java (fake/hanging_java.sh):
# a hang prints the threads and ends the whole process group; with
# PNX_JUNIT_RETRY_HANG one hang is run once more and a second fails; a
# plain failure is never run again.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# case: hangs retry exit | expected status, runs, text the output must hold
cases=(
  "0 - 0|0 1 fake java: run 1"
  "1 1 0|0 2 HANG: running the suite once more"
  "1 - 0|1 1 fake java: threads of run 1"
  "2 1 0|1 2 HANG: the JVM hung again"
  "0 1 3|3 1 fake java: run 1"
)
for entry in "${cases[@]}"; do
  read -r hangs retry code <<<"${entry%%|*}"
  read -r want_status want_runs want_text <<<"${entry#*|}"
  state=$work/state.$RANDOM
  settings=(FAKE_JAVA_STATE="$state" FAKE_JAVA_HANGS="$hangs" FAKE_JAVA_EXIT="$code" PNX_JUNIT_DEADLINE=2 PNX_JUNIT_GRACE=1)
  [ "$retry" = 1 ] && settings+=(PNX_JUNIT_RETRY_HANG=1)
  out=$(env -u PNX_JUNIT_RETRY_HANG "${settings[@]}" \
    bash "$here/run_junit.sh" plain quick "$here/fake/hanging_java.sh" console.jar tests.jar library.jar "" 2>&1)
  status=$?
  runs=$(cat "$state" 2>/dev/null || echo 0)
  what="hangs=$hangs retry=$retry exit=$code"
  if [ "$status" -ne "$want_status" ] || [ "$runs" -ne "$want_runs" ] || ! grep -qF -- "$want_text" <<<"$out"; then
    echo "FAIL ($what): status $status (want $want_status), runs $runs (want $want_runs), want text \"$want_text\" in:"
    echo "$out"
    failures=$((failures + 1))
  fi
  # The hung run's child, in its process group, is gone too (once its new
  # parent has reaped it: a zombie still answers kill -0).
  for _ in $(seq 50); do
    [ -f "$state.child" ] && kill -0 "$(cat "$state.child")" 2>/dev/null || break
    sleep 0.1
  done
  if [ -f "$state.child" ] && kill -0 "$(cat "$state.child")" 2>/dev/null; then
    echo "FAIL ($what): the hung run's child $(cat "$state.child") outlived it"
    kill "$(cat "$state.child")"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] && echo "run_junit.sh deadline: ${#cases[@]} cases passed"
exit $((failures > 0))
