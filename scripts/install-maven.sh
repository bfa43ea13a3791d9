#!/usr/bin/env bash
# Builds the Maven artifact com.velmora.toolbox.parnex:pnxprocess (the jar
# with every platform's native library, its sources and javadoc jars, and its
# POM) and installs all four into a local Maven repository.
#   scripts/install-maven.sh [REPOSITORY]   (default: the user's ~/.m2/repository)
# PNX_BUILD_DIR is the CMake build to use (default: build).
# PNX_MAVEN_OPTS: more options for mvn, e.g. -Dmaven.repo.local=DIR for the
# repository that Maven's own plugins come from.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/ensure-packages.sh"
pnx_ensure_packages "${PNX_JAR_PACKAGES[@]}" maven

build=${PNX_BUILD_DIR:-$root/build}
[ -f "$build/CMakeCache.txt" ] ||
  cmake -S "$root" -B "$build" -DPNX_RELEASE=ON -DPNX_ZIG="$(bash "$root/scripts/fetch-zig.sh")" >/dev/null
cmake --build "$build" -j "$(nproc)" --target pnxprocess_maven_artifacts

base=$(ls "$build"/maven/pnxprocess-*.pom)
base=${base%.pom}

repository=()
[ $# -ge 1 ] && repository=(-DlocalRepositoryPath="$(mkdir -p "$1" && cd "$1" && pwd)")
# shellcheck disable=SC2086
mvn -B -q -Dstyle.color=never ${PNX_MAVEN_OPTS:-} org.apache.maven.plugins:maven-install-plugin:3.1.4:install-file \
  -Dfile="$base.jar" -DpomFile="$base.pom" -Dsources="$base-sources.jar" -Djavadoc="$base-javadoc.jar" \
  "${repository[@]}"
echo "installed com.velmora.toolbox.parnex:pnxprocess from $base.* into ${1:-~/.m2/repository}"
