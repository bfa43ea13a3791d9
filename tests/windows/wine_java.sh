#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# java for the tests of the Windows JVM: the java.exe named by PNX_WINDOWS_JAVA,
# run by the wine64 named by PNX_WINE, with the caller's arguments.
# With PNX_WINDOWS_PARENT=cmd it starts under cmd.exe /c, so that the JVM has
# a Windows parent as it would on Windows; started straight from a Unix
# process it has none (parent id 0). Only for simple arguments: cmd parses them.
set -euo pipefail
if [ "${PNX_WINDOWS_PARENT:-}" = cmd ]; then
  exec "$PNX_WINE" cmd /c "$("$PNX_WINE" winepath -w "$PNX_WINDOWS_JAVA")" "$@"
fi
exec "${PNX_WINE:?}" "${PNX_WINDOWS_JAVA:?}" "$@"
