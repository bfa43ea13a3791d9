#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Two at once under one empty HOME, as a new user runs them: each waits its
# turn, says for what, and then does its work; none hangs silently, none
# breaks the other.
#   take_turns.sh SOURCE WORK
# 1. Two fetches of one wheel at once (scripts/pypi-wheel.sh, as
#    scripts/fetch-zig.sh runs it), with a pip that takes 2 s: at once, the
#    second removed the first's half-unpacked DIR.part. Both must succeed.
# 2. A release command holds its turn; scripts/run-tests.sh and
#    scripts/install-maven.sh started meanwhile must each say that they wait,
#    and for whom, and run only after it: a whole release build each would
#    cost CI an hour, so what each does in its turn is a quick refusal.
set -euo pipefail
source=$1 work=$2
rm -rf "$work"
mkdir -p "$work/home" "$work/bin"
fail() { echo "FAIL: $*"; exit 1; }
export HOME=$work/home PNX_PROGRESS_SECONDS=1
unset XDG_CACHE_HOME PNX_CACHE_DIR PNX_LOCKS_HELD PNX_BUILD_DIR

# 1. A wheel of one file, and a pip that serves it slowly.
mkdir -p "$work/wheel/tool"
echo 'the tool' >"$work/wheel/tool/file"
(cd "$work/wheel" && python3 -m zipfile -c "$work/tool-1.0-py3-none-any.whl" tool)
sha256=$(sha256sum "$work/tool-1.0-py3-none-any.whl" | cut -d' ' -f1)
cat >"$work/bin/python3" <<FAKE
#!/usr/bin/env bash
# pip download ... -d DIR: the wheel, after 2 s.
while [ \$# -gt 0 ] && [ "\$1" != -d ]; do shift; done
sleep 2
cp "$work/tool-1.0-py3-none-any.whl" "\$2/"
FAKE
chmod +x "$work/bin/python3"
dir=$HOME/.cache/pnxprocess/tool-1.0
fetch() {
  PATH=$work/bin:$PATH bash -c '. "$1/scripts/pypi-wheel.sh"
    pnx_unpacked_wheel tool 1.0 any tool-1.0-py3-none-any.whl "$2" "$3"' fetch "$source" "$sha256" "$dir"
}
fetch >"$work/fetch1.out" 2>"$work/fetch1.err" & first=$!
fetch >"$work/fetch2.out" 2>"$work/fetch2.err" & second=$!
status=0
wait "$first" || status=1
wait "$second" || status=1
[ "$status" -eq 0 ] || fail "a fetch failed beside the other: $(cat "$work/fetch1.err" "$work/fetch2.err")"
[ "$(cat "$dir/tool/file" 2>/dev/null)" = 'the tool' ] && [ -f "$dir/.complete" ] && [ ! -e "$dir.part" ] ||
  fail "the two fetches left $dir incomplete"
grep -hq "^waiting for a fetch of tool into $dir (pid [0-9]*, since [0-9:]* UTC) to finish" \
  "$work/fetch1.err" "$work/fetch2.err" ||
  fail "neither fetch said that it waited: $(cat "$work/fetch1.err" "$work/fetch2.err")"
[ "$(cat "$work/fetch1.err" "$work/fetch2.err" | grep -c '^fetched ')" -eq 1 ] ||
  fail "the wheel was fetched twice"
echo "two fetches at once: one fetched, the other waited and found it done"

# 2. A stand-in release command holds the turn until told to go.
cat >"$work/release.sh" <<FAKE
. "$source/scripts/lock.sh"
pnx_release_turn "\$0" "\$@"
: >"$work/holding"
until [ -e "$work/go" ]; do sleep 0.2; done
: >"$work/done"
FAKE
bash "$work/release.sh" a-release-command & holder=$!
tests="" install=""
# On a failure too, nothing of this test outlives it.
trap ': >"$work/go"; kill $tests $install 2>/dev/null || true; wait' EXIT
for _ in $(seq 100); do [ -e "$work/holding" ] && break; sleep 0.1; done
[ -e "$work/holding" ] || fail "the stand-in release command did not start"
mkdir -p "$work/developer"
echo 'PNX_RELEASE:BOOL=OFF' >"$work/developer/CMakeCache.txt"
PNX_BUILD_DIR=$work/no-build bash "$source/scripts/run-tests.sh" no-such-half >"$work/tests.out" 2>"$work/tests.err" &
tests=$!
PNX_BUILD_DIR=$work/developer bash "$source/scripts/install-maven.sh" "$work/repository" \
  >"$work/install.out" 2>"$work/install.err" & install=$!
for _ in $(seq 300); do
  grep -q 'still waiting' "$work/tests.err" && grep -q 'still waiting' "$work/install.err" && break
  sleep 0.1
done
for name in tests install; do
  grep -q "^waiting for release.sh a-release-command, a release command under this HOME (pid [0-9]*, since" \
    "$work/$name.err" || fail "$name did not say what it waits for: $(cat "$work/$name.err")"
  grep -q '^  ... still waiting after [0-9]* s for ' "$work/$name.err" || fail "$name said nothing while it waited"
done
kill -0 "$tests" 2>/dev/null && kill -0 "$install" 2>/dev/null || fail "a release command ran in another's turn"
: >"$work/go"
wait "$holder"
status=0
wait "$tests" || status=$?
[ "$status" -eq 2 ] && grep -q '^usage: ' "$work/tests.err" ||
  fail "run-tests.sh, in its turn: $status $(cat "$work/tests.err")"
status=0
wait "$install" || status=$?
[ "$status" -eq 1 ] && grep -q "^FAIL: $work/developer is a developer's build" "$work/install.err" ||
  fail "install-maven.sh, in its turn: $status $(cat "$work/install.err")"
echo "two release commands started in a third's turn: each said so, waited, then ran"
