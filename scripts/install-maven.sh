#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Maven artifact com.velmora.toolbox.parnex:pnxprocess (the jar
# with every platform's native library, its sources and javadoc jars, and its
# POM) and installs all four into a local Maven repository.
#   scripts/install-maven.sh [--developer-build] [REPOSITORY]
#   scripts/install-maven.sh [--developer-build] --built BUILD [REPOSITORY]
# REPOSITORY defaults to Maven's own local repository. The first form builds
# the release in its own folder, build-release (or PNX_BUILD_DIR), which it
# configures if it is not there, and installs it. --built installs what BUILD
# has built already, and neither installs packages nor builds: the tests use
# it.
# Only a release build (-DPNX_RELEASE=ON), whose jar holds every native, goes
# in, as the release's version. A developer's build, whose version ends in
# -SNAPSHOT and whose jar holds only the natives its options name, is
# refused, unless --developer-build asks for it; it is then installed, as
# its -SNAPSHOT version, with a warning that names the natives it holds.
# Prints the repository that Maven wrote to, as Maven reports it. Maven's
# default is ~/.m2/repository under Java's user.home, the account's home
# directory, even where $HOME says otherwise, or where the user's
# settings.xml says: the repository that the user's own Maven and Gradle
# builds read, which is why this command does not follow $HOME. It says so
# when the two differ. REPOSITORY installs into another directory, and
# PNX_MAVEN_OPTS="-Dmaven.repo.local=DIR" makes DIR Maven's local repository
# for the whole run, the plugin that it downloads for the install included.
# PNX_MAVEN_OPTS: more options for mvn.
# The first form waits, and says for what, while another release command
# (this or scripts/run-tests.sh) runs under the same HOME (scripts/lock.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
arguments=("$@")

usage="usage: $0 [--developer-build] [--built BUILD] [REPOSITORY]
  REPOSITORY: a directory to install into (default: Maven's local repository, under Java's user.home)
  PNX_MAVEN_OPTS=\"-Dmaven.repo.local=DIR\": Maven's local repository for the whole run"
developer_build=false built=""
while [ $# -gt 0 ]; do
  case $1 in
    --developer-build) developer_build=true; shift ;;
    --built) built=$2; shift 2 ;;
    -h|--help) echo "$usage"; exit 0 ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) break ;;
  esac
done

# is_release BUILD: whether BUILD is configured as a release.
is_release() {
  local value
  value=$(sed -n 's/^PNX_RELEASE:BOOL=//p' "$1/CMakeCache.txt")
  [[ ${value^^} =~ ^(ON|YES|TRUE|Y|1)$ ]]
}
refuse_developer_build() {  # BUILD
  echo "FAIL: $1 is a developer's build (PNX_RELEASE is OFF there): its jar, version" \
    "$(bash "$root/scripts/build-version.sh" "$1" 2>/dev/null || echo unknown), holds only the natives that its options name." \
    "Install the release from a folder of its own (PNX_BUILD_DIR=DIR, default build-release, which this" \
    "command configures), or pass --developer-build to install this build all the same." >&2
  exit 1
}

if [ -n "$built" ]; then
  build=$built
  [ -f "$build/CMakeCache.txt" ] || { echo "FAIL: $build is not a configured build of pnxprocess" >&2; exit 1; }
  is_release "$build" || $developer_build || refuse_developer_build "$build"
else
  # One release command at a time under one HOME; another waits its turn.
  . "$root/scripts/lock.sh"
  pnx_release_turn "$0" "${arguments[@]}"
  build=${PNX_BUILD_DIR:-$root/build-release}
  # Before any package is installed.
  if [ -f "$build/CMakeCache.txt" ] && ! is_release "$build" && ! $developer_build; then
    refuse_developer_build "$build"
  fi
  . "$root/scripts/ensure-packages.sh"
  pnx_ensure_packages maven
  if [ ! -f "$build/CMakeCache.txt" ]; then
    # A release needs every cross toolchain.
    pnx_ensure_packages "${PNX_JAR_PACKAGES[@]}"
    echo "configuring the release build in $build"
    cmake -S "$root" -B "$build" -DPNX_RELEASE=ON -DPNX_ZIG="$(bash "$root/scripts/fetch-zig.sh")" >/dev/null
  fi
  is_release "$build" || $developer_build || refuse_developer_build "$build"
  cmake --build "$build" -j "$(nproc)" --target pnxprocess_maven_artifacts
fi

# This build's version only, whatever other versions' files lie beside it.
version=$(bash "$root/scripts/build-version.sh" "$build")
base=$build/maven/pnxprocess-$version
for file in "$base.pom" "$base.jar" "$base-sources.jar" "$base-javadoc.jar"; do
  [ -f "$file" ] || { echo "FAIL: $file is missing: build the target pnxprocess_maven_artifacts" >&2; exit 1; }
done
if ! is_release "$build"; then
  natives=$(bash "$root/scripts/jar-natives.sh" "$base.jar")
  echo "WARNING: installing $build, a developer's build and not a release, as" \
    "com.velmora.toolbox.parnex:pnxprocess:$version, as --developer-build asks: its jar holds only $natives" >&2
fi

repository=()
[ $# -ge 1 ] && repository=(-DlocalRepositoryPath="$(mkdir -p "$1" && cd "$1" && pwd)")
# Java's user.home is the account's home directory, whatever $HOME says.
user_home=$(getent passwd "$(id -u)" | cut -d: -f6)
if [ -n "$user_home" ] && [ "$(cd "$HOME" 2>/dev/null && pwd -P)" != "$(cd "$user_home" 2>/dev/null && pwd -P)" ] &&
   [[ " ${PNX_MAVEN_OPTS:-} ${MAVEN_OPTS:-} " != *" -Dmaven.repo.local="* ]] &&
   [[ " ${PNX_MAVEN_OPTS:-} ${MAVEN_OPTS:-} " != *" -Duser.home="* ]]; then
  what="the install and Maven's own downloads go"
  [ $# -ge 1 ] && what="Maven's own downloads (its install plugin) go"
  echo "NOTE: HOME is $HOME, but Maven follows Java's user.home, $user_home: $what to Maven's local" \
    "repository, by default $user_home/.m2/repository, the one that your Maven and Gradle builds read. For" \
    "another: scripts/install-maven.sh DIR for the install, PNX_MAVEN_OPTS=\"-Dmaven.repo.local=DIR\" for" \
    "everything." >&2
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# shellcheck disable=SC2086
if ! mvn -B -Dstyle.color=never ${PNX_MAVEN_OPTS:-} org.apache.maven.plugins:maven-install-plugin:3.1.4:install-file \
    -Dfile="$base.jar" -DpomFile="$base.pom" -Dsources="$base-sources.jar" -Djavadoc="$base-javadoc.jar" \
    "${repository[@]}" >"$log" 2>&1; then
  cat "$log" >&2
  echo "FAIL: mvn install:install-file failed" >&2
  exit 1
fi
# Maven names each file's destination: "Installing FILE to DESTINATION".
layout=com/velmora/toolbox/parnex/pnxprocess/$version/pnxprocess-$version.pom
written=$(sed -n "s|^\[INFO\] Installing .*[.]pom to \(.*\)/$layout\$|\1|p" "$log")
[ -n "$written" ] || { cat "$log" >&2; echo "FAIL: Maven did not say where it installed the POM" >&2; exit 1; }
echo "installed com.velmora.toolbox.parnex:pnxprocess:$version from $base.* into the Maven repository $written"
