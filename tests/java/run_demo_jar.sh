#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Starts the demo as a user would, java -jar with no other flags, from an
# unrelated directory: it must load the library from its jar, finish with
# success, print what demo_expected.txt holds (process ids aside), and leave
# standard error empty (no native-access warning).
#   run_demo_jar.sh java demo.jar [crlf]
# With "crlf", every line must end in \r\n, as on Windows.
set -euo pipefail
java=$1 jar=$2 eol=${3:-lf}
expected=$(dirname "$0")/demo_expected.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
if ! "$java" -jar "$jar" >"$work/out" 2>"$work/err"; then
  echo "FAIL: the demo exited with an error"; cat "$work/out" "$work/err"; exit 1
fi
cat "$work/out"
# JDK 21 and later warn at every start under Wine, which lacks
# GetProcessGroupAffinity; that line is Wine's, not the demo's.
grep -v '^OpenJDK 64-Bit Server VM warning: Attempt to get process group affinity failed: Call not implemented' \
  "$work/err" >"$work/err.own" || true
mv "$work/err.own" "$work/err"
if [ -s "$work/err" ]; then
  echo "FAIL: the demo wrote to standard error:"; cat "$work/err"; exit 1
fi
if [ "$eol" = crlf ]; then
  if grep -qv $'\r$' "$work/out"; then
    echo "FAIL: a line of the demo's output does not end in \\r\\n"; exit 1
  fi
  tr -d '\r' <"$work/out" >"$work/out.lf"
else
  cp "$work/out" "$work/out.lf"
fi
sed -E '1,2s/[0-9]+/PID/' "$work/out.lf" >"$work/out.ids"
diff -u "$expected" "$work/out.ids" || { echo "FAIL: the demo's output differs from $expected"; exit 1; }
