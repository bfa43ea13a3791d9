#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Times the load in a base that another user has crowded with directories of
# the loader's form, against an empty base: the sweep's cost in entries it
# will not take. Each round starts, for each jar in turn, a JVM in each base;
# the figure is the first native call of a fresh JVM, which loads the
# library. It measures; it asserts nothing. Root only: the planter is user
# 65534.
#   bench/crowded-base/run.sh [JAR...]
# The jars default to the build's library jar; give two, such as an older
# build's and this one's, to compare them in the same rounds. PNX_ENTRIES
# (default 100000) sets how many are planted, PNX_ROUNDS (default 15) the
# rounds. For each jar it prints the median and range in each base, their
# ratio, and how often one crowded load opened /etc/passwd (strace), which a
# look-up of owners by name does for every entry.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -gt 0 ] || set -- "$(ls "$root"/build/pnxprocess-[0-9]*.jar | head -1)"
entries=${PNX_ENTRIES:-100000}
rounds=${PNX_ROUNDS:-15}
[ "$(id -u)" -eq 0 ] || { echo "run.sh: root only, to plant as another user" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 711 "$work"
javac -d "$work/classes" -cp "$1" "$root/bench/crowded-base/LoadTime.java"
empty=$work/empty crowded=$work/crowded
mkdir -m 1777 "$empty" "$crowded"
# The loader's own form, pnxprocess- and digits, owned by another user and
# aged past the sweep's threshold: the most the victim must look at.
setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 -c '
import os, sys, time
old = time.time() - 3600
for i in range(int(sys.argv[2])):
    path = "%s/pnxprocess-%d" % (sys.argv[1], 1000000000 + i)
    os.mkdir(path, 0o700)
    os.utime(path, (old, old))
' "$crowded" "$entries"

load() {
  java -Dpnxprocess.tmpdir="$2" -Djava.library.path= -cp "$work/classes:$1" LoadTime
}
load "$1" "$empty" >/dev/null  # warms the page cache
for _ in $(seq "$rounds"); do
  n=0
  for jar in "$@"; do
    n=$((n + 1))
    load "$jar" "$empty" >>"$work/empty-$n.txt"
    load "$jar" "$crowded" >>"$work/crowded-$n.txt"
  done
done
summary() {
  sort -n "$1" | awk '{ v[NR] = $1 } END { printf "%.1f ms (%.1f-%.1f)", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[1], v[NR] }'
}
median() { summary "$1" | cut -d' ' -f1; }
n=0
for jar in "$@"; do
  n=$((n + 1))
  echo "jar: $jar"
  echo "  load, empty base:              $(summary "$work/empty-$n.txt") over $rounds rounds"
  echo "  load, $entries foreign entries: $(summary "$work/crowded-$n.txt")"
  awk -v a="$(median "$work/crowded-$n.txt")" -v b="$(median "$work/empty-$n.txt")" \
    'BEGIN { printf "  ratio of medians: %.2f\n", a / b }'
  if command -v strace >/dev/null; then
    strace -f -qq -e trace=openat -o "$work/strace.txt" java -Dpnxprocess.tmpdir="$crowded" -Djava.library.path= \
      -cp "$work/classes:$jar" LoadTime >/dev/null
    echo "  opens of /etc/passwd in one crowded load: $(grep -c '"/etc/passwd"' "$work/strace.txt" || true)"
  fi
done
