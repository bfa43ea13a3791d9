#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Prints the platforms that a pnxprocess jar holds a native for, on one line.
#   scripts/jar-natives.sh JAR
set -euo pipefail
unzip -Z1 "$1" |
  sed -n 's#^com/velmora/toolbox/parnex/nativedkorrin/natives/\([^/]*\)/[^/]*[.]\(so\|dll\)$#\1#p' | sort -u | paste -sd' '
