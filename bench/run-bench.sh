#!/usr/bin/env bash
# Runs every benchmark and writes bench/RESULTS.md, with CSV files and PNG
# plots in bench/results/: Google Benchmark for the registry, the registry's
# memory per block, and the Java harness on this build's JDK and on the
# newest JDK 22 or later under /usr/lib/jvm (which adds the FFM candidate).
# It measures; it asserts nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/ensure-packages.sh
pnx_ensure_packages "${PNX_BUILD_PACKAGES[@]}" libbenchmark-dev gnuplot-nox libnetty-java

build=${PNX_BENCH_BUILD_DIR:-$root/build-bench}
out=$root/bench/results
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPNX_BUILD_BENCHMARKS=ON -DPNX_BUILD_TESTS=OFF \
  -DPNX_BUNDLE_WINDOWS_DLL=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target pnxprocess_library_jar pnxprocess_bench pnxfloor \
  pnxprocess_native_bench pnxprocess_registry_overhead
rm -rf "$out"
mkdir -p "$out"

echo "=== native benchmarks"
"$build/bench/pnxprocess_native_bench" --benchmark_min_time=0.2 \
  --benchmark_out="$out/native.csv" --benchmark_out_format=csv
echo "=== registry memory per block"
"$build/bench/pnxprocess_registry_overhead" 1000000 | tee "$out/overhead.txt"

# The jars, the library's directory and the JDKs (jdkNN=path), from the build.
. "$build/bench/harness.env"
netty=/usr/share/java/netty-common.jar
classpath="$library_jar:$bench_jar"
[ -f "$netty" ] && classpath="$classpath:$netty"
names=()
for entry in $jdks; do
  name=${entry%%=*} java=${entry#*=}
  names+=("$name")
  flags=(-Djava.library.path="$library_dir" -Dio.netty.tryReflectionSetAccessible=true
         --add-opens java.base/java.nio=ALL-UNNAMED)
  [ "${name#jdk}" -ge 22 ] && flags+=(--enable-native-access=ALL-UNNAMED)
  echo "=== Java harness on JDK ${name#jdk} ($java)"
  "$java" "${flags[@]}" -cp "$classpath" pnxbench.PnxBench run "$out"
done

echo "=== plots"
for jdk in "${names[@]}"; do
  # cycles: one row per size, one column per candidate
  awk -F, 'NR > 1 { if (!($3 in seen)) { seen[$3] = 1; order[++n] = $3 } v[$2 "," $3] = $4; sizes[$2] = 1 }
    END { printf "size"; for (i = 1; i <= n; i++) printf "\t%s", order[i]; print "";
          for (s in sizes) { printf "%s", s; for (i = 1; i <= n; i++) printf "\t%s", v[s "," order[i]]; print "" } }' \
    "$out/cycles-$jdk.csv" | sort -n > "$out/cycles-$jdk.dat"
  columns=$(head -1 "$out/cycles-$jdk.dat" | awk -F'\t' '{print NF}')
  awk -F, 'NR > 1 { printf "%s\t%s\t%s\n", $2, $3, $4 }' "$out/outstanding-$jdk.csv" > "$out/outstanding-$jdk.dat"
  gnuplot -e "dir='$out'; jdk='$jdk'; columns=$columns" bench/plots.gnuplot
done

echo "=== bench/RESULTS.md"
{
  echo "# Benchmark results"
  echo
  echo "Measured $(date -u '+%Y-%m-%d') on $(nproc) cores ($(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)),"
  echo "Linux $(uname -r). Written by \`bench/run-bench.sh\`; the CSV files and plots are in \`bench/results/\`."
  echo "Every figure is a median; ratios are medians of per-round ratios taken within one JVM run."
  echo
  echo "## Targets"
  echo
  echo "| measure | target | result |"
  echo "|---|---|---|"
  for jdk in "${names[@]}"; do
    awk -F, -v jdk="$jdk" 'NR > 1 { printf "| pnxprocess / floor at %s, %s | at most 1.10 | %.3f |\n", $2, jdk, $3 }' \
      "$out/ratios-$jdk.csv"
    awk -F, -v jdk="$jdk" 'NR > 1 && $2 == 1048576 { printf "| allocateDirect+invokeCleaner / pnxprocess at 1 MiB, %s | at least 15 | %.1f |\n", jdk, $4 }' \
      "$out/ratios-$jdk.csv"
    awk -F, -v jdk="$jdk" 'NR > 1 && $2 == "pnxprocess" && $3 == 8 { printf "| 8-thread / 1-thread throughput, %s | at least 4 on 8+ cores | %.2f |\n", jdk, $5 }' \
      "$out/threads-$jdk.csv"
  done
  sed -n 's/.*overhead_bytes_per_block=\([0-9.]*\).*/| registry memory per outstanding block, 1,000,000 blocks | at most 64 bytes | \1 bytes |/p' \
    "$out/overhead.txt"
  echo
  cat <<'NOTES'
## Reading these results

- The floor makes the VM calls that every allocation must make by contract
  (`NewDirectByteBuffer`, `FindClass`, `GetMethodID`, the `putLong` call),
  plus `malloc` and `free`. Those calls are most of a cycle. What the library
  adds on top is the registry: two acquisitions of its one process-wide lock,
  one map insertion and one erase.
- `allocateDirect` and FFM arenas zero the memory they hand out. Their cost
  therefore grows with the size, while the library's cycle touches only the
  first eight bytes and stays flat.
- Every registration and release takes the same process-wide lock. With more
  threads they queue for it and its cache line, so the library's throughput
  does not grow with the thread count. The native `Threads` benchmark shows
  the same for the registry alone.
- `free` scans the records from the oldest, and `bytesAllocated` walks them
  all, so both grow linearly with the number of blocks outstanding.

NOTES
  for jdk in "${names[@]}"; do
    cat "$out/results-$jdk.md"
    echo "![cycle by size, $jdk](results/cycles-$jdk.png)"
    echo
    echo "![cost by blocks outstanding, $jdk](results/outstanding-$jdk.png)"
    echo
  done
  echo "## Native: the registry's operations (Google Benchmark)"
  echo
  echo "| benchmark | ns per iteration (real) | items/s |"
  echo "|---|---:|---:|"
  awk -F, '/^"BM_/ { gsub(/"/, "", $1); printf "| %s | %.1f | %s |\n", $1, $3, ($7 == "" ? "" : sprintf("%.2f M", $7 / 1e6)) }' \
    "$out/native.csv"
  echo
  echo "Registry memory: \`$(cat "$out/overhead.txt")\`"
} > bench/RESULTS.md
rm -f "$out"/*.dat "$out"/results-*.md
echo "wrote bench/RESULTS.md"
