#!/usr/bin/env bash
# Starts the demo as a user would, java -jar with no other flags, from an
# unrelated directory: it must load the library from its jar, finish with
# success, and leave standard error empty (no native-access warning).
set -euo pipefail
java=$1 jar=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
if ! "$java" -jar "$jar" >"$work/out" 2>"$work/err"; then
  echo "FAIL: the demo exited with an error"; cat "$work/out" "$work/err"; exit 1
fi
cat "$work/out"
if [ -s "$work/err" ]; then
  echo "FAIL: the demo wrote to standard error:"; cat "$work/err"; exit 1
fi
grep -q '^free(1): true$' "$work/out" || { echo "FAIL: the demo did not free its first buffer"; exit 1; }
