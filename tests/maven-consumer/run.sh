#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs the consumer project's tests with Maven against a fresh local
# repository that scripts/install-maven.sh fills, never the user's ~/.m2.
#   run.sh classpath BUILD WORK [JAVA]
#   run.sh modulepath BUILD WORK JAVA
#   run.sh shaded BUILD WORK
# classpath: the tests on the class path, on the JDK that runs Maven or, if
#   given, in the JVM JAVA.
# modulepath: the tests on the module path, in the JVM JAVA, with native
#   access granted to the library's module by name.
# shaded: the project shaded into one jar with the library's group
#   relocated, run: it fails with the error that says to leave the package
#   out; then shaded again with that package left out, and it works.
# memstats: a test that calls memstats, whose report goes to the forked
#   JVM's native stdout: with Surefire's default fork channel, Surefire warns
#   of a corrupted channel and writes a dump file; with its TCP channel
#   (profile tcp, as docs/using.md gives it) neither, and the report shows
#   in Maven's output.
# Maven's plugins and JUnit come from Maven Central once, into a cache
# outside the source tree (PNX_CACHE_DIR, default ~/.cache/pnxprocess); each
# run starts its repository from a copy of it, so a second run fetches nothing.
set -euo pipefail
mode=$1 build=$2 work=$3 java=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cache=${PNX_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/pnxprocess}/m2
module=com.velmora.toolbox.parnex.nativedkorrin
ours=com/velmora/toolbox/parnex

rm -rf "$work"
mkdir -p "$work" "$cache"
repository=$work/repository
cp -a "$cache" "$repository"
rm -rf "${repository:?}/$ours"

# Maven Central serves the plugins and JUnit. A developer who is offline gets
# a skip that says so; CI, which must reach it, runs and fails instead.
if [ "${CI:-}" != true ] && ! timeout 10 bash -c '</dev/tcp/repo.maven.apache.org/443' 2>/dev/null; then
  echo "SKIP: Maven Central (repo.maven.apache.org:443) cannot be reached, and the consumer project needs it"
  exit 77
fi

# The install command, into the fresh repository, of what the build has made,
# a developer's build too.
PNX_MAVEN_OPTS="-Dmaven.repo.local=$repository" bash "$root/scripts/install-maven.sh" --developer-build \
  --built "$build" "$repository"

cp -a "$here/pom.xml" "$here/src" "$work/"
version=$(bash "$root/scripts/build-version.sh" "$build")
maven=(mvn -B -Dstyle.color=never -Dmaven.repo.local="$repository" -Dpnxprocess.version="$version"
       -f "$work/pom.xml")
case $mode in
  classpath) maven+=(-Dsurefire.useModulePath=false ${java:+-Djvm="$java"}) ;;
  modulepath) maven+=(-Djvm="$java" -DargLine="--enable-native-access=$module") ;;
  shaded) maven+=(-Pshade -DskipTests) ;;
  memstats)
    cp "$here/memstats/MemstatsReportTest.java" "$work/src/test/java/com/example/pnxconsumer/"
    maven+=(-Dsurefire.useModulePath=false -Dtest=MemstatsReportTest) ;;
  *) echo "unknown mode $mode" >&2; exit 2 ;;
esac
status=0
if [ "$mode" = shaded ]; then
  # The shaded jar run from the source launcher, with no library path: the
  # relocated one, then one with the library's package kept where it is.
  # A fresh target each time: the shade plugin would shade its own output again.
  shaded_run() {
    rm -rf "$work/target"
    "${maven[@]}" -Dpnx.keep="$1" package >>"$work/out" 2>&1 &&
      "${JAVA_HOME:+$JAVA_HOME/bin/}java" -Djava.library.path= -cp "$work/target/pnxprocess-consumer-1.0.jar" \
        "$here/ShadedRun.java" >"$work/$2" 2>&1
  }
  shaded_run none relocated && shaded_run "$module.**" excluded || status=$?
  cat "$work/out" "$work/relocated" "$work/excluded" 2>/dev/null
elif [ "$mode" = memstats ]; then
  "${maven[@]}" test >"$work/default" 2>&1 && mv "$work/target" "$work/target-default" &&
    "${maven[@]}" -Ptcp test >"$work/tcp" 2>&1 || status=$?
  cat "$work/default" "$work/tcp" 2>/dev/null
else
  "${maven[@]}" test >"$work/out" 2>&1 || status=$?
  cat "$work/out"
fi

# Whatever Maven fetched goes to the cache for the next run; our own
# artifact does not.
cp -an "$repository/." "$cache/"
rm -rf "${cache:?}/$ours"

[ "$status" -eq 0 ] || { echo "FAIL: the consumer's build failed"; exit 1; }
if [ "$mode" = shaded ]; then
  expected="error=pnxprocess's classes were relocated from $module to com.example.shaded.parnex.nativedkorrin,"
  grep -qF "$expected" "$work/relocated" || { echo "FAIL: the relocated jar did not say: $expected"; exit 1; }
  grep -qF "Leave the package $module out of relocation" "$work/relocated" ||
    { echo "FAIL: the relocated jar did not say to leave the package out"; exit 1; }
  grep -qx 'sum=6' "$work/excluded" || { echo "FAIL: the jar with the package left out did not work"; exit 1; }
  echo "consumer test passed ($mode)"
  exit 0
elif [ "$mode" = memstats ]; then
  corrupted='Corrupted channel by directly writing to native stream in forked JVM'
  grep -qF "$corrupted" "$work/default" && compgen -G "$work/target-default/surefire-reports/*.dumpstream" >/dev/null ||
    { echo "FAIL: with the default fork channel, Surefire no longer warns: the docs' advice needs a look"; exit 1; }
  ! grep -qF "$corrupted" "$work/tcp" && ! compgen -G "$work/target/surefire-reports/*.dumpstream" >/dev/null ||
    { echo "FAIL: with the TCP fork channel, Surefire still warns of a corrupted channel"; exit 1; }
  grep -qx 'Total allocation: 4096' "$work/tcp" || { echo "FAIL: the report did not reach Maven's output"; exit 1; }
  echo "consumer test passed ($mode): the TCP fork channel takes memstats without a warning"
  exit 0
fi
reports=("$work"/target/surefire-reports/*)
if grep -q 'WARNING: A restricted method' "$work/out" "${reports[@]}"; then
  echo "FAIL: a restricted-method warning"; exit 1
fi
if [ "$mode" = modulepath ]; then
  expected="pnxprocess module $module,"
else
  expected="pnxprocess module unnamed (class path),"
fi
grep -qF "$expected" "$work/out" "${reports[@]}" || { echo "FAIL: the test did not report: $expected"; exit 1; }
grep -q 'Tests run: 2, Failures: 0, Errors: 0, Skipped: 0' "$work/out" ||
  { echo "FAIL: the consumer's two tests did not both pass"; exit 1; }
echo "consumer test passed ($mode)"
