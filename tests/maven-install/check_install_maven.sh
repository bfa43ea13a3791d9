#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The release commands with a developer's build, as a user meets them after
# the contributor's loop: scripts/run-tests.sh refuses its folder before it
# fetches or builds anything, and scripts/install-maven.sh refuses to
# install it as the release, unless asked with --developer-build, and then
# says so. And install-maven.sh names the repository that Maven wrote to,
# which follows Java's user.home, not $HOME, and says so where they differ.
# The developer's build is a stand-in: a cache that says PNX_RELEASE OFF,
# and this build's artifacts.
#   check_install_maven.sh SOURCE BUILD WORK
set -euo pipefail
source=$1 build=$2 work=$3
cache=${PNX_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/pnxprocess}/m2
version=$(bash "$source/scripts/build-version.sh" "$build")
rm -rf "$work"
mkdir -p "$work/developer/maven" "$work/home" "$work/user.home/.m2" "$cache"
printf 'PNX_VERSION:INTERNAL=%s\nPNX_RELEASE:BOOL=OFF\n' "$version" >"$work/developer/CMakeCache.txt"
cp "$build/maven/pnxprocess-$version"{.pom,.jar,-sources.jar,-javadoc.jar} "$work/developer/maven/"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# expect_refusal NAME TEXT COMMAND...: the command fails, and says TEXT.
expect_refusal() {
  local name=$1 text=$2
  shift 2
  if "$@" >"$work/$name.log" 2>&1; then
    fail "$name: a developer's build was not refused"
  elif ! grep -qF -- "$text" "$work/$name.log"; then
    fail "$name: the refusal does not say: $text"; cat "$work/$name.log"
  else
    echo "$name: refused: $(head -c 300 "$work/$name.log")"
  fi
}
expect_refusal run-tests "is a developer's build (PNX_RELEASE is OFF there), which the release check cannot reuse" \
  env PNX_BUILD_DIR="$work/developer" bash "$source/scripts/run-tests.sh" linux
[ ! -e "$work/developer/CMakeFiles" ] || fail "run-tests.sh configured the developer's build before it refused it"
# A release configured over a developer's build fails, and leaves PNX_RELEASE ON beside the OFF it failed on.
mkdir -p "$work/failed-release"
printf 'PNX_RELEASE:BOOL=ON\nPNX_BUNDLE_LINUX_ARM:BOOL=OFF\n' >"$work/failed-release/CMakeCache.txt"
expect_refusal run-tests-failed-release "is a build whose cache leaves natives out (PNX_BUNDLE_LINUX_ARM)" \
  env PNX_BUILD_DIR="$work/failed-release" bash "$source/scripts/run-tests.sh" linux
expect_refusal install-maven "or pass --developer-build to install this build all the same" \
  bash "$source/scripts/install-maven.sh" --built "$work/developer" "$work/refused-repository"
[ -z "$(ls -A "$work/refused-repository" 2>/dev/null)" ] || fail "install-maven.sh wrote into the repository it refused"

# Asked: installed with a warning, into Maven's own local repository, here
# under a user.home of its own (HOME points elsewhere), started from the
# cache of Maven's downloads for its install plugin.
repository=$work/user.home/.m2/repository
cp -a "$cache" "$repository"
rm -rf "${repository:?}/com/velmora"
if ! HOME=$work/home PNX_MAVEN_OPTS="-Duser.home=$work/user.home" \
    bash "$source/scripts/install-maven.sh" --developer-build --built "$work/developer" >"$work/asked.log" 2>&1; then
  fail "install-maven.sh --developer-build failed"; cat "$work/asked.log"
else
  cat "$work/asked.log"
  grep -q "^WARNING: installing $work/developer, a developer's build and not a release, as com.velmora.toolbox.parnex:pnxprocess:$version, as --developer-build asks: its jar holds only linux-" \
    "$work/asked.log" || fail "the install of a developer's build did not warn, naming its natives"
  grep -qx "installed .* into the Maven repository $repository" "$work/asked.log" ||
    fail "install-maven.sh did not name the repository $repository"
  [ -f "$repository/com/velmora/toolbox/parnex/pnxprocess/$version/pnxprocess-$version.jar" ] ||
    fail "the jar is not in $repository"
  [ ! -e "$work/home/.m2" ] || fail "something went to \$HOME/.m2"
fi
# maven.repo.local takes the whole run: the artifact and Maven's plugin go
# there, and nothing to the .m2 of user.home.
cp -a "$cache" "$work/whole-run"
rm -rf "$work/whole-run/com/velmora"
if ! PNX_MAVEN_OPTS="-Duser.home=$work/user.home2 -Dmaven.repo.local=$work/whole-run" \
    bash "$source/scripts/install-maven.sh" --developer-build --built "$work/developer" >"$work/whole-run.log" 2>&1; then
  fail "install-maven.sh with maven.repo.local failed"; cat "$work/whole-run.log"
else
  grep -qx "installed .* into the Maven repository $work/whole-run" "$work/whole-run.log" ||
    { fail "install-maven.sh did not install into maven.repo.local"; cat "$work/whole-run.log"; }
  [ ! -e "$work/user.home2/.m2" ] || fail "with maven.repo.local, something went to user.home's .m2"
fi

# With HOME elsewhere and nothing that steers Maven, the command says where
# Maven's repository is and how to choose another, before Maven runs: here a
# stand-in for mvn that fails, so that nothing is written.
mkdir -p "$work/fake-bin"
printf '#!/bin/sh\nexit 1\n' >"$work/fake-bin/mvn"
chmod +x "$work/fake-bin/mvn"
user_home=$(getent passwd "$(id -u)" | cut -d: -f6)
HOME=$work/home PATH=$work/fake-bin:$PATH PNX_MAVEN_OPTS= MAVEN_OPTS= \
  bash "$source/scripts/install-maven.sh" --developer-build --built "$work/developer" >"$work/home.log" 2>&1 || true
grep -qF "NOTE: HOME is $work/home, but Maven follows Java's user.home, $user_home: the install and" \
  "$work/home.log" || { fail "install-maven.sh did not say that Maven follows user.home, not HOME"; cat "$work/home.log"; }
grep -qF 'PNX_MAVEN_OPTS="-Dmaven.repo.local=DIR"' "$work/home.log" ||
  fail "install-maven.sh did not say how to choose the repository"
# What Maven fetched goes to the cache for the next run; our own artifact does not.
cp -an "$repository/." "$cache/"
rm -rf "${cache:?}/com/velmora"
[ "$failed" -eq 0 ] && rm -rf "$work"
exit "$failed"
