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

jvm_args=(-Djava.library.path="$libdir" -Dpnx.test.libraryJar="$libjar" "$@")
if [ "$mode" = checkjni ]; then
  jvm_args+=(-Xcheck:jni -Dpnx.test.childJvmArgs=-Xcheck:jni)
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
echo "JVM: $java"
sep=:
[ -n "${PNX_WINDOWS_JAVA:-}" ] && sep=';'

"$java" "${jvm_args[@]}" -cp "$console$sep$testjar$sep$libjar" \
  org.junit.platform.console.ConsoleLauncher \
  --disable-banner --disable-ansi-colors --details=tree --fail-if-no-tests "${selection[@]}" \
  "${classes[@]}" >"$log" 2>&1
status=$?
# Written to a file, not piped: a process the JVM leaves behind (Wine's
# console host does) could otherwise hold a pipe open after the JVM exits.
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
