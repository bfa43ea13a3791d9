#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# java for the tests of a musl JVM: the runtime PNX_MUSL_JAVA, run inside the
# root PNX_MUSL_ROOT, which has musl and no glibc (scripts/make-musl-jvm-root.sh),
# with the caller's arguments. in_debian_root.sh enters the root, with the
# runtime, the sources, the paths in PNX_MUSL_BINDS (the build) and the
# caller's directory in sight at their own paths. Child JVMs start as this
# JVM's own java, inside the same root.
# With PNX_MUSL_EMULATED set, the runtime is for arm64, and the root's qemu
# runs it and each child JVM (in_root_qemu_java.sh).
set -euo pipefail
java=${PNX_MUSL_JAVA:?}
here=$(cd "$(dirname "$0")" && pwd)
binds=("$(dirname "$(dirname "$java")")" "$here/../.." "$PWD")
read -r -a more <<<"${PNX_MUSL_BINDS:-}"
binds+=("${more[@]}")
command=("$java")
[ -n "${PNX_MUSL_EMULATED:-}" ] && command=("$here/in_root_qemu_java.sh")
exec bash "$here/../java/in_debian_root.sh" "${PNX_MUSL_ROOT:?}" "${binds[@]}" -- "${command[@]}" "$@"
