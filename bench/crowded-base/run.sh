#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Times the load in a base that another user has crowded with directories of
# the loader's form, against an empty base: the sweep's cost in entries it
# will not take. Each round starts two JVMs, one a base, in turn; the figure
# is the first native call of a fresh JVM, which loads the library. It
# measures; it asserts nothing. Root only: the planter is user 65534.
#   bench/crowded-base/run.sh [JAR] [ENTRIES] [ROUNDS]
# JAR defaults to the build's library jar, ENTRIES to 100000, ROUNDS to 15.
# It prints the median and range of each, their ratio, and how often the
# crowded run opened /etc/passwd (strace), which a look-up of owners by name
# does for every entry.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
jar=${1:-$(ls "$root"/build/pnxprocess-[0-9]*.jar | head -1)}
entries=${2:-100000}
rounds=${3:-15}
[ "$(id -u)" -eq 0 ] || { echo "run.sh: root only, to plant as another user" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 711 "$work"
javac -d "$work/classes" -cp "$jar" "$root/bench/crowded-base/LoadTime.java"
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
  java -Xshare:auto -Dpnxprocess.tmpdir="$1" -Djava.library.path= -cp "$work/classes:$jar" LoadTime
}
load "$empty" >/dev/null  # warms the page cache
: >"$work/empty.txt" && : >"$work/crowded.txt"
for _ in $(seq "$rounds"); do
  load "$empty" >>"$work/empty.txt"
  load "$crowded" >>"$work/crowded.txt"
done
summary() {
  sort -n "$1" | awk '{ v[NR] = $1 } END { printf "%.1f ms (%.1f-%.1f)", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[1], v[NR] }'
}
median() { summary "$1" | cut -d' ' -f1; }
echo "jar: $jar"
echo "load, empty base:            $(summary "$work/empty.txt") over $rounds rounds"
echo "load, $entries foreign entries: $(summary "$work/crowded.txt")"
awk -v a="$(median "$work/crowded.txt")" -v b="$(median "$work/empty.txt")" 'BEGIN { printf "ratio of medians: %.2f\n", a / b }'
if command -v strace >/dev/null; then
  opens=$(strace -f -qq -e trace=openat -o "$work/strace.txt" \
    java -Dpnxprocess.tmpdir="$crowded" -Djava.library.path= -cp "$work/classes:$jar" LoadTime >/dev/null \
    && grep -c '"/etc/passwd"' "$work/strace.txt" || true)
  echo "opens of /etc/passwd in one crowded load: $opens"
fi
