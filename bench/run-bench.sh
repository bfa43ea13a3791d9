#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs every benchmark and writes bench/RESULTS.md, with CSV files and PNG
# plots in bench/results/: Google Benchmark for the registry, the registry's
# memory per block, and the JMH benchmarks of bench/jmh/ on this build's JDK
# and on the newest JDK 22 or later under /usr/lib/jvm (which adds the FFM
# candidate). It measures; it asserts nothing.
#   bench/run-bench.sh [--smoke]
# PNX_JMH_ARGS replaces the JMH run settings (forks, iterations, times), for
# a quick look: PNX_JMH_ARGS="-f 1 -wi 1 -w 200ms -i 1 -r 200ms".
# --smoke checks that the script works, in a minute or two: a build without
# zig (this build's own library), every step with the least settings, JMH on
# this build's JDK alone with two sizes and one count of blocks, into a
# temporary directory, leaving bench/ alone (ctest's bench.BenchmarksRun).
# It exits 77, a skip, when Maven Central cannot be reached outside CI.
# The JMH benchmarks measure the native that the jar ships: the Linux library
# built with zig for glibc 2.17, as in a release, which the loader takes out of
# the jar. PNX_BENCH_LIBRARY=FILE measures that libpnxprocess.so instead, for
# example this build's own (build-bench/libpnxprocess.so), to compare the two.
# The native benchmarks measure the registry as the host's compiler builds it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
smoke=0
case ${1:-} in
  --smoke) smoke=1 ;;
  "") ;;
  *) echo "usage: $0 [--smoke]" >&2; exit 2 ;;
esac
. scripts/ensure-packages.sh
pnx_ensure_packages "${PNX_BUILD_PACKAGES[@]}" libbenchmark-dev gnuplot-nox maven python3 python3-pip unzip

cache=${PNX_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/pnxprocess}
# Maven's plugins, JMH and Netty come from Maven Central into this cache once.
repository=$cache/m2-bench
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
if [ "$smoke" = 1 ]; then
  if [ "${CI:-}" != true ] && ! timeout 10 bash -c '</dev/tcp/repo.maven.apache.org/443' 2>/dev/null; then
    echo "SKIP: Maven Central (repo.maven.apache.org:443) cannot be reached, and the JMH project needs it"
    exit 77
  fi
  build=${PNX_BENCH_BUILD_DIR:-$root/build-bench-smoke}
  work=$(mktemp -d "${TMPDIR:-/tmp}/pnx-bench-smoke.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  out=$work/results results_md=$work/RESULTS.md
  zig="" native_time=0.01 blocks=10000
  default_settings="-f 1 -wi 0 -i 1 -r 100ms -p size=64,1048576 -p outstanding=10"
else
  build=${PNX_BENCH_BUILD_DIR:-$root/build-bench}
  out=$root/bench/results results_md=$root/bench/RESULTS.md
  zig=$(bash scripts/fetch-zig.sh) native_time=0.2 blocks=1000000
  # Two forks of 3 warm-up and 5 measured iterations of a second each keep
  # JMH's error within a few percent of the score on a quiet machine.
  default_settings="-f 2 -wi 3 -w 1s -i 5 -r 1s"
fi
# A developer's build (version -SNAPSHOT); with zig its jar holds the Linux
# library built for glibc 2.17, as a release's does.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPNX_BUILD_BENCHMARKS=ON -DPNX_BUILD_TESTS=OFF \
  -DPNX_ZIG="$zig" >/dev/null
cmake --build "$build" -j "$(nproc)" --target pnxprocess_library_jar pnxprocess_maven_artifacts pnxfloor \
  pnxprocess_native_bench pnxprocess_registry_overhead
# Only this script's files: bench/results/load/ is bench/run-load-bench.sh's.
mkdir -p "$out"
find "$out" -maxdepth 1 -type f -delete

echo "=== native benchmarks"
"$build/bench/pnxprocess_native_bench" --benchmark_min_time="$native_time" \
  --benchmark_out="$out/native.csv" --benchmark_out_format=csv
echo "=== registry memory per block"
"$build/bench/pnxprocess_registry_overhead" "$blocks" | tee "$out/overhead.txt"

echo "=== JMH benchmarks jar"
# The project is built outside the source tree, against the library's Maven
# artifact installed into the cache's repository: this developer's build,
# as its -SNAPSHOT version, which no release is.
PNX_MAVEN_OPTS="-Dmaven.repo.local=$repository" bash scripts/install-maven.sh --developer-build --built "$build" \
  "$repository" >"$build/install-maven.log" 2>&1 || { cat "$build/install-maven.log" >&2; exit 1; }
project=$build/jmh
rm -rf "$project"
mkdir -p "$project"
cp -a bench/jmh/pom.xml bench/jmh/src "$project/"
version=$(bash "$root/scripts/build-version.sh" "$build")
mvn -B -q -Dstyle.color=never -Dmaven.repo.local="$repository" -Dpnxprocess.version="$version" \
  -f "$project/pom.xml" package
benchmarks=$project/target/benchmarks.jar

# The library's jar and directory, and the JDKs (jdkNN=path), from the build.
. "$build/bench/harness.env"
[ "$smoke" = 1 ] && jdks=${jdks%% *}
read -r -a settings <<<"${PNX_JMH_ARGS:-$default_settings}"
names=()
for entry in $jdks; do
  name=${entry%%=*} java=${entry#*=}
  feature=${name#jdk}
  names+=("$name")
  # Netty reaches DirectByteBuffer's private constructor (opened here) and,
  # from JDK 24 on, uses sun.misc.Unsafe only where its memory access is
  # allowed; without that it falls back to buffers with a cleaner.
  # java.library.path is for the floor only; the library's native comes out
  # of its jar unless PNX_BENCH_LIBRARY names another file to measure.
  flags=(-Djava.library.path="$library_dir" -Dio.netty.tryReflectionSetAccessible=true
         --add-opens java.base/java.nio=ALL-UNNAMED)
  [ -n "${PNX_BENCH_LIBRARY:-}" ] && flags+=(-Dpnxprocess.library="$PNX_BENCH_LIBRARY")
  host_flags=()
  # JMH refuses to start while another JMH run holds its lock in /tmp, so
  # that two measurements do not disturb each other. A smoke run measures
  # nothing, and must not fail beside a measurement elsewhere on the machine.
  [ "$smoke" = 1 ] && host_flags+=(-Djmh.ignoreLock=true)
  excluded=()
  [ "$feature" -ge 22 ] && flags+=(--enable-native-access=ALL-UNNAMED)
  [ "$feature" -ge 24 ] && { flags+=(--sun-misc-unsafe-memory-access=allow); host_flags+=(--sun-misc-unsafe-memory-access=allow); }
  [ "$feature" -lt 22 ] && excluded=(-e 'CycleBenchmark.ffmArena')
  "$java" -version 2>&1 | sed -n 3p >"$out/jvm-$name.txt"
  "$java" "${flags[@]}" -cp "$benchmarks" pnxbench.NettyProbe >"$out/netty-$name.txt"
  echo "=== JMH on JDK $feature ($java)"
  "$java" "${host_flags[@]}" -cp "$benchmarks:$library_jar" org.openjdk.jmh.Main "${settings[@]}" \
    "${excluded[@]}" -jvmArgsAppend "${flags[*]}" -rf json -rff "$out/jmh-$name.json"
done

echo "=== ${results_md#"$root"/} and plots"
header=$out/header.md
{
  echo "# Benchmark results"
  echo
  echo "Measured $(date -u '+%Y-%m-%d') on $(nproc) cores ($(sed -n 's/^model name[[:space:]]*: //p;T;q' /proc/cpuinfo)),"
  echo "load average $load_before at the start and $(cut -d' ' -f1-3 /proc/loadavg) at the end,"
  echo "Linux $(uname -r), with JMH 1.37 (\`${settings[*]}\`). Written by \`bench/run-bench.sh\` from JMH's"
  echo "JSON; the CSV files and plots are in \`bench/results/\`. Every JMH figure is"
  echo "its score ± its 99.9% confidence error; ratios carry both errors."
  echo
  cat bench/reading-results.md
} >"$header"
python3 bench/jmh_report.py "$out" "$results_md" "$header" "${names[@]}"
rm -f "$header"
for jdk in "${names[@]}"; do
  columns=$(head -1 "$out/cycles-$jdk.dat" | awk -F'\t' '{print NF}')
  gnuplot -e "dir='$out'; jdk='$jdk'; columns=$columns" bench/plots.gnuplot
done
rm -f "$out"/*.dat
if [ "$smoke" = 1 ]; then
  cat "$results_md"   # a smoke run's report goes with its directory
  for jdk in "${names[@]}"; do
    [ -s "$out/cycles-$jdk.png" ] && [ -s "$out/outstanding-$jdk.png" ] || { echo "FAIL: no plots for $jdk" >&2; exit 1; }
  done
else
  echo "wrote bench/RESULTS.md"
fi
