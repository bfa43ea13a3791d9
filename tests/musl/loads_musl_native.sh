#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A musl JVM must load the jar's musl native, not the glibc one (which
# musl's loader would load as well, taking libc.so.6 for itself): the demo,
# started with the loader's trace, must name the platform PLATFORM and the
# musl libc, take that folder's entry of the library jar, load the copy
# (which the loader checks against the entry's size and CRC-32), and finish
# with success.
#   loads_musl_native.sh java demo.jar PLATFORM
set -euo pipefail
java=$1 jar=$2 platform=$3
entry=com/velmora/toolbox/parnex/nativedkorrin/natives/$platform/libpnxprocess.so
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
if ! "$java" -Dpnxprocess.debug=true -jar "$jar" >out 2>err; then
  echo "FAIL: the demo exited with an error"; cat out err; exit 1
fi
cat err
first="^pnxprocess: platform $platform \\(Linux on [a-z0-9_]+, musl\\); the jar's copy: jar:file:(.*)!/$entry\$"
library_jar=$(sed -En "1s|$first|\\1|p" err)
[ -n "$library_jar" ] || { echo "FAIL: the loader's trace does not start with a line that matches: $first"; exit 1; }
bytes=$(unzip -p "$library_jar" "$entry" | wc -c)
[ "$bytes" -gt 0 ] || { echo "FAIL: $library_jar has no $entry"; exit 1; }
line="^pnxprocess: loaded /tmp/pnxprocess-[^/]+/libpnxprocess\\.so\$"
grep -Eq "$line" err || { echo "FAIL: the loader's trace has no line that matches: $line"; exit 1; }
echo "the musl JVM loaded $entry"
