#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# JMH LeakBenchmark off/sampled, before and after, JDK 17 and 25, one run.
# before.jar: the library jar of a developer's build of 691e399; after.jar:
# that of the change; benchmarks.jar: bench/jmh/ built by bench/run-bench.sh.
set -e
out=/tmp/jmh-mon; mkdir -p $out
for jdk in 17 25; do
  java=/usr/lib/jvm/java-17-openjdk-amd64/bin/java; flags=""
  [ $jdk = 25 ] && { java=/usr/lib/jvm/temurin-25-jdk-amd64/bin/java; flags="--enable-native-access=ALL-UNNAMED"; }
  for side in before after; do
    jar=/tmp/before.jar
    [ $side = after ] && jar=/tmp/after.jar
    echo "=== JDK $jdk $side (load $(cut -d' ' -f1 /proc/loadavg))"
    $java -cp /tmp/jmhproj/target/benchmarks.jar:$jar org.openjdk.jmh.Main 'LeakBenchmark.(off|sampled)$' \
      -f 2 -wi 3 -w 1s -i 5 -r 1s ${flags:+-jvmArgsAppend "$flags"} -rf json -rff $out/jdk$jdk-$side.json 2>&1 | grep -E '^LeakBenchmark|^Benchmark'
  done
done
