#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The README's quick start, scripts/run-demo.sh, in a build folder of its
# own: before the demo's output, one line names the demo jar and the library
# jar it runs with, the developer's version, that it is not the release, and
# the one native it holds; then the demo runs to its end.
#   run_demo_script.sh SOURCE WORK VERSION
set -euo pipefail
source=$1 work=$2 version=$3
rm -rf "$work"
if ! PNX_BUILD_DIR=$work bash "$source/scripts/run-demo.sh" >"$work.log" 2>&1; then
  echo "FAIL: scripts/run-demo.sh failed"; tail -n 30 "$work.log"; exit 1
fi
line=$(grep '^== ' "$work.log" || true)
expected="== running ${work#"$source"/}/pnxprocess-demo.jar with pnxprocess-$version.jar, a developer's build, not the release (natives: linux-x86_64)"
if [ "$line" != "$expected" ]; then
  echo "FAIL: the demo script's line reads"; echo "$line"; echo "not"; echo "$expected"; exit 1
fi
after=$(sed -n '/^== /,$p' "$work.log")
if [ "$(sed -n 2p <<<"$after" | sed 's/[0-9]\{1,\}/PID/')" != "process PID alive: true" ] ||
   [ "$(tail -n 1 <<<"$after")" != "memstats returned 0" ]; then
  echo "FAIL: the demo's output does not follow the line"; cat "$work.log"; exit 1
fi
echo "$line"
rm -rf "$work" "$work.log"
