#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Maven artifact com.velmora.toolbox.parnex:pnxprocess (the jar
# with every platform's native library, its sources and javadoc jars, and its
# POM) and installs all four into a local Maven repository.
#   scripts/install-maven.sh [REPOSITORY]   (default: the user's ~/.m2/repository)
#   scripts/install-maven.sh --built BUILD [REPOSITORY]
# The first form configures a release build if there is none, builds the
# artifact and installs it. --built installs what BUILD has built already,
# and neither installs packages nor builds: the tests use it.
# PNX_BUILD_DIR is the CMake build of the first form (default: build).
# PNX_MAVEN_OPTS: more options for mvn, e.g. -Dmaven.repo.local=DIR for the
# repository that Maven's own plugins come from.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = --built ]; then
  build=$2
  shift 2
else
  . "$root/scripts/ensure-packages.sh"
  pnx_ensure_packages maven
  build=${PNX_BUILD_DIR:-$root/build}
  if [ ! -f "$build/CMakeCache.txt" ]; then
    # A release needs every cross toolchain; an existing build has what it has.
    pnx_ensure_packages "${PNX_JAR_PACKAGES[@]}"
    cmake -S "$root" -B "$build" -DPNX_RELEASE=ON -DPNX_ZIG="$(bash "$root/scripts/fetch-zig.sh")" >/dev/null
  fi
  cmake --build "$build" -j "$(nproc)" --target pnxprocess_maven_artifacts
fi

# This build's version only, whatever other versions' files lie beside it.
version=$(bash "$root/scripts/build-version.sh" "$build")
base=$build/maven/pnxprocess-$version
for file in "$base.pom" "$base.jar" "$base-sources.jar" "$base-javadoc.jar"; do
  [ -f "$file" ] || { echo "FAIL: $file is missing: build the target pnxprocess_maven_artifacts" >&2; exit 1; }
done

repository=()
[ $# -ge 1 ] && repository=(-DlocalRepositoryPath="$(mkdir -p "$1" && cd "$1" && pwd)")
# shellcheck disable=SC2086
mvn -B -q -Dstyle.color=never ${PNX_MAVEN_OPTS:-} org.apache.maven.plugins:maven-install-plugin:3.1.4:install-file \
  -Dfile="$base.jar" -DpomFile="$base.pom" -Dsources="$base-sources.jar" -Djavadoc="$base-javadoc.jar" \
  "${repository[@]}"
echo "installed com.velmora.toolbox.parnex:pnxprocess from $base.* into ${1:-~/.m2/repository}"
