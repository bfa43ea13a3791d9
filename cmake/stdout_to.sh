#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs COMMAND with its standard output into FILE: the link launcher of a
# zig build, whose lld prints the library's linker map there (--print-map).
#   stdout_to.sh FILE COMMAND...
file=$1
shift
exec "$@" >"$file"
