#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the library jar and runs the demo from its executable jar, as a user
# would: no library path, no flags. The build is a developer's: before the
# demo's output, a line names the jar it runs with, its -SNAPSHOT version and
# the natives it holds (this machine's own library; a release holds every
# native).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/ensure-packages.sh"
pnx_ensure_packages "${PNX_BUILD_PACKAGES[@]}" unzip

build=${PNX_BUILD_DIR:-$root/build-demo}
cmake -S "$root" -B "$build" -DPNX_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)" --target pnxprocess_demo
version=$(bash "$root/scripts/build-version.sh" "$build")
natives=$(bash "$root/scripts/jar-natives.sh" "$build/pnxprocess-$version.jar")
kind="a developer's build, not the release"
grep -qiE '^PNX_RELEASE:BOOL=(ON|YES|TRUE|Y|1)$' "$build/CMakeCache.txt" && kind="a release build"
echo "== running ${build#"$root"/}/pnxprocess-demo.jar with pnxprocess-$version.jar, $kind (natives: $natives)"
java -jar "$build/pnxprocess-demo.jar"
