#!/usr/bin/env bash
# Builds the library and runs the demo program against it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/ensure-packages.sh"
pnx_ensure_packages "${PNX_BUILD_PACKAGES[@]}"

build=${PNX_BUILD_DIR:-$root/build-demo}
cmake -S "$root" -B "$build" -DPNX_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)" --target pnxprocess pnxprocess_demo
java -Djava.library.path="$build" -cp "$(ls "$build"/pnxprocess-[0-9]*.jar):$build/pnxprocess-demo.jar" PnxDemo
