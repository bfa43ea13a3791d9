#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The full hardening run: the native tests under AddressSanitizer with
# UndefinedBehaviorSanitizer, under ThreadSanitizer and under valgrind; the
# JVM stress test, plain and under -Xcheck:jni, and the loader's race
# attacks with hundreds of victims; and both fuzzers for a
# bounded time (PNX_FUZZ_SECONDS, default 60). Stops at the first failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/ensure-packages.sh
# Builds and test runs say what still runs after 30 s without a line.
. scripts/progress.sh
pnx_ensure_packages "${PNX_BUILD_PACKAGES[@]}" junit5 libgtest-dev valgrind clang
# The sanitizer and libFuzzer runtimes of the clang that is installed.
clang_version=$(clang -dumpversion)
clang_major=${clang_version%%.*}
[[ $clang_major =~ ^[0-9]+$ ]] || { echo "cannot tell the version of clang: $clang_version"; exit 1; }
pnx_ensure_packages "libclang-rt-$clang_major-dev"
jobs=$(nproc)
fuzz_seconds=${PNX_FUZZ_SECONDS:-60}

step() { echo; echo "=== $*"; }

for preset in asan-ubsan tsan; do
  step "native tests under $preset"
  cmake --preset "$preset" >/dev/null
  pnx_watch cmake --build --preset "$preset" -j "$jobs"
  pnx_watch ctest --preset "$preset" -j "$jobs"
done

step "native tests under valgrind"
cmake --preset default >/dev/null
pnx_watch cmake --build --preset default -j "$jobs"
# The fault-injection test replaces operator new; valgrind must leave that
# replacement in place rather than intercept it. valgrind runs one thread at
# a time anyway, so it loses nothing on one CPU. There the native tests take
# seconds; spread over several CPUs, the threaded ones took minutes, since
# each switch between threads then waits for a wake-up on another core.
cpu=$(taskset -pc $$ | sed 's/.*: //; s/[,-].*//')
for test in pnxprocess_native_tests pnxprocess_fresh_registry_test; do
  pnx_heartbeat "$test under valgrind" "" taskset -c "$cpu" valgrind --error-exitcode=1 --leak-check=full \
    --errors-for-leak-kinds=definite,possible --soname-synonyms=somalloc=nouserintercepts -q "build/tests/$test" \
    --gtest_brief=1
done

step "JVM stress test, plain and under -Xcheck:jni, and the loader's race attacks"
pnx_watch ctest --test-dir build -L '^hardening$' --output-on-failure

step "fuzzers, $fuzz_seconds s each"
cmake --preset fuzz >/dev/null
pnx_watch cmake --build --preset fuzz -j "$jobs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fuzzers=(format_byte_count registry)
pids=()
for fuzzer in "${fuzzers[@]}"; do
  mkdir -p "$work/$fuzzer"
  # New inputs go to the scratch corpus; the checked-in seeds stay as they are.
  "build-fuzz/tests/fuzz/${fuzzer}_fuzzer" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
    -artifact_prefix="$work/$fuzzer-" "$work/$fuzzer" "tests/fuzz/corpus/$fuzzer" \
    >"$work/$fuzzer.log" 2>&1 &
  pids+=($!)
done
# A line every 30 s while they run.
start=$SECONDS next=30
while kill -0 "${pids[@]}" 2>/dev/null; do
  sleep 1
  if [ $((SECONDS - start)) -ge "$next" ]; then
    echo "  ... the fuzzers have run $((SECONDS - start)) s of $fuzz_seconds"
    next=$((next + 30))
  fi
done
failed=0
for i in "${!fuzzers[@]}"; do
  fuzzer=${fuzzers[$i]}
  if ! wait "${pids[$i]}"; then
    failed=1
    echo "FAIL: $fuzzer fuzzer"; tail -n 30 "$work/$fuzzer.log"
  fi
  echo "$fuzzer fuzzer: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/$fuzzer.log" || echo 'no stats')"
done
[ "$failed" -eq 0 ]

step "hardening run passed"
