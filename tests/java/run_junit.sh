#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs the JUnit suite in a real JVM against the built library.
#   run_junit.sh MODE SUITE java console.jar tests.jar library.jar libdir [JVM-ARG...]
# MODE "checkjni" runs it under -Xcheck:jni, children included, and fails on
# any warning the VM's JNI checker prints. SUITE "quick" runs all but the
# stress test, "stress" runs only that. Any further arguments go to the JVM.
# With PNX_WINDOWS_JAVA set, java is a Windows JVM, whose class path takes ";".
# The test classes are named in the file beside tests.jar, NAME.select; with
# PNX_JUNIT_CLASSES set, a regular expression, only those whose names match
# it run: a named part of the suite, for a JVM too slow to run all of it.
# PNX_JUNIT_JVM_ARGS, split at spaces, go to the suite's JVM and to every JVM
# that it starts.
set -uo pipefail
mode=$1 suite=$2 java=$3 console=$4 testjar=$5 libjar=$6 libdir=$7
shift 7

case $suite in
  quick) selection=(--exclude-tag=stress) ;;
  stress) selection=(--include-tag=stress) ;;
  *) echo "unknown suite $suite" >&2; exit 2 ;;
esac
classes=("@${testjar%.jar}.select")
if [ -n "${PNX_JUNIT_CLASSES:-}" ]; then
  mapfile -t classes < <(grep -E -- "^--select-class=($PNX_JUNIT_CLASSES)\$" "${testjar%.jar}.select")
fi

read -r -a every_jvm <<<"${PNX_JUNIT_JVM_ARGS:-}"
children=${every_jvm[*]}
jvm_args=(-Djava.library.path="$libdir" -Dpnx.test.libraryJar="$libjar" "${every_jvm[@]}" "$@")
if [ "$mode" = checkjni ]; then
  jvm_args+=(-Xcheck:jni)
  children="-Xcheck:jni${children:+ $children}"
fi
[ -n "$children" ] && jvm_args+=(-Dpnx.test.childJvmArgs="$children")

log=$(mktemp)
trap 'rm -f "$log"' EXIT
echo "JVM: $java"
sep=:
[ -n "${PNX_WINDOWS_JAVA:-}" ] && sep=';'

command=("$java" "${jvm_args[@]}" -cp "$console$sep$testjar$sep$libjar"
  org.junit.platform.console.ConsoleLauncher
  --disable-banner --disable-ansi-colors --details=tree --fail-if-no-tests "${selection[@]}" "${classes[@]}")

# With PNX_JUNIT_DEADLINE set, in seconds, the JVM runs in a session of its
# own, and if it is still running by then, SIGQUIT goes to its whole process
# group, so that each JVM in it prints its threads, and SIGKILL follows
# PNX_JUNIT_GRACE seconds (30) later: a hang shows where it stopped, and
# leaves no process behind, before ctest's own time limit kills the script
# silently. With PNX_JUNIT_RETRY_HANG set too, such a hang is reported and
# the suite run once more, and only a second hang fails: for the JVMs under
# qemu-user, one of which stopped for good in one CI run, with no output,
# where 45 runs of the same suite here all passed. Any other failure fails
# at once.
run_once() {
  if [ -z "${PNX_JUNIT_DEADLINE:-}" ]; then
    "${command[@]}" >"$log" 2>&1
    return
  fi
  rm -f "$log.hung"
  # Started in the background, it would ignore SIGINT and SIGQUIT, which a
  # JVM then neither handles nor, under -Xcheck:jni, finds as it expects:
  # both get back what a start in the foreground gives.
  setsid env --default-signal=INT,QUIT "${command[@]}" >"$log" 2>&1 &
  local jvm=$! watchdog status
  setsid bash -c 'sleep "$1"; : >"$2"; kill -QUIT -- "-$3"; sleep "$4"; kill -KILL -- "-$3"' watchdog \
    "$PNX_JUNIT_DEADLINE" "$log.hung" "$jvm" "${PNX_JUNIT_GRACE:-30}" </dev/null >/dev/null 2>&1 &
  watchdog=$!
  wait "$jvm"
  status=$?
  if [ -e "$log.hung" ]; then
    wait "$watchdog"
    rm -f "$log.hung"
    return 124
  fi
  kill -- "-$watchdog" 2>/dev/null
  wait "$watchdog" 2>/dev/null
  return "$status"
}

# Written to a file, not piped: a process the JVM leaves behind (Wine's
# console host does) could otherwise hold a pipe open after the JVM exits.
run_once
status=$?
if [ "$status" -eq 124 ]; then
  cat "$log"
  echo "HANG: the JVM had not ended after $PNX_JUNIT_DEADLINE s; the threads that it printed on SIGQUIT are above"
  [ -n "${PNX_JUNIT_RETRY_HANG:-}" ] || exit 1
  echo "HANG: running the suite once more; a second hang fails"
  run_once
  status=$?
  if [ "$status" -eq 124 ]; then
    cat "$log"
    echo "HANG: the JVM hung again, after $PNX_JUNIT_DEADLINE s"
    exit 1
  fi
fi
cat "$log"

if [ "$mode" = checkjni ] && grep -qE 'WARNING in native method|FATAL ERROR in native method' "$log"; then
  echo "FAIL: the JNI checker reported a problem"
  exit 1
fi
# A local-reference warning names the native in the frame below it. The
# Windows JDK's own NetworkInterface.getAll draws one; one of ours fails.
# (A here-string, not a pipe into grep -q, whose early exit would fail the
# pipeline under pipefail and hide the overflow.)
if [ "$mode" = checkjni ] && grep -q 'at com\.velmora\.' <<<"$(grep -A1 'WARNING: JNI local refs' "$log")"; then
  echo "FAIL: the JNI checker reported a local-reference overflow in this library"
  exit 1
fi
if grep -q 'WARNING: A restricted method' "$log"; then
  echo "FAIL: a JVM warned about native access"
  exit 1
fi
exit "$status"
