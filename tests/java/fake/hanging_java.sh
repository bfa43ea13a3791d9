#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A stand-in for java that hangs in its first HANGS runs, counted in the file
# STATE (FAKE_JAVA_STATE, FAKE_JAVA_HANGS): it answers SIGQUIT as a JVM
# does, printing its threads and running on, and leaves a child in its
# process group, whose pid it writes to STATE.child. A run past HANGS ends
# at once with the exit code FAKE_JAVA_EXIT (0).
state=${FAKE_JAVA_STATE:?}
# A JVM started with SIGINT or SIGQUIT ignored misbehaves: so does this.
ignored=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/self/status)
if (( 16#$ignored & 6 )); then
  echo "fake java: started with SIGINT or SIGQUIT ignored (SigIgn $ignored)"
  exit 9
fi
runs=$(( $(cat "$state" 2>/dev/null || echo 0) + 1 ))
echo "$runs" >"$state"
echo "fake java: run $runs"
if [ "$runs" -le "${FAKE_JAVA_HANGS:-0}" ]; then
  # A child in the background ignores SIGQUIT, as a shell without job
  # control starts it; wait returns when the trap has run, and waits again.
  sleep 1000 &
  child=$!
  echo "$child" >"$state.child"
  trap 'echo "fake java: threads of run $runs"' QUIT
  while :; do wait "$child"; done
fi
exit "${FAKE_JAVA_EXIT:-0}"
