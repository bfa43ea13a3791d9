#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Makes the bundle that Maven Central's Portal accepts for an upload, and
# uploads nothing: a zip that holds, in the repository layout
# com/velmora/toolbox/parnex/pnxprocess/VERSION/, the POM, the jar, the
# sources and javadoc jars and the CycloneDX SBOM, each with its .md5, .sha1
# and a detached, ASCII-armoured .asc signature.
#   scripts/central-bundle.sh [BUILD]      (default: build-release, or PNX_BUILD_DIR)
# BUILD is a release build (-DPNX_RELEASE=ON) configured with the publisher's
# settings, which the POM needs and which have no default:
#   -DPNX_POM_URL=https://...               the project's home page
#   -DPNX_POM_SCM_URL=https://...           the source repository to browse
#   -DPNX_POM_SCM_CONNECTION=scm:git:...    the source repository for Maven
#   -DPNX_POM_DEVELOPERS="Name <email>;..." the developers
# It refuses to run while any is empty, and names each that is. The
# signatures are made by the user's own GnuPG with its default key, or the
# key PNX_GPG_KEY names; GNUPGHOME chooses another GnuPG home. A build that is not a release lacks
# natives and is refused too; PNX_BUNDLE_DEVELOPER_BUILD=1 lets one through,
# for a test of the command on a small build. Prints the bundle's path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-${PNX_BUILD_DIR:-$root/build-release}}" && pwd)

settings=$build/maven/release-settings.txt
[ -f "$settings" ] || { echo "FAIL: $build is not a configured build of pnxprocess (no $settings)" >&2; exit 1; }
missing=()
while IFS='=' read -r name value; do
  case $name in
    PNX_RELEASE)
      if [ "$value" != ON ] && [ "${PNX_BUNDLE_DEVELOPER_BUILD:-}" != 1 ]; then
        echo "FAIL: $build is not a release build: configure a release with -DPNX_RELEASE=ON in a folder" \
          "of its own, such as build-release (a developer's build caches options that a release refuses)" >&2
        exit 1
      fi ;;
    *) [ -n "$value" ] || missing+=("$name") ;;
  esac
done <"$settings"
for name in "${missing[@]}"; do
  echo "FAIL: the release setting $name is not set: configure $build with -D$name=..." >&2
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "(the header of scripts/central-bundle.sh says what each holds)" >&2
  exit 1
fi
# One release command at a time under one HOME, for the release folder that
# they share; another waits its turn. A BUILD named (a test's) takes none.
if [ $# -eq 0 ]; then
  . "$root/scripts/lock.sh"
  pnx_release_turn "$0"
fi
. "$root/scripts/ensure-packages.sh"
pnx_ensure_packages gnupg >&2

cmake --build "$build" -j "$(nproc)" --target pnxprocess_maven_artifacts >&2
version=$(bash "$root/scripts/build-version.sh" "$build")
base=$build/maven/pnxprocess-$version
files=("$base.pom" "$base.jar" "$base-sources.jar" "$base-javadoc.jar" "$base-cyclonedx.json")
for file in "${files[@]}"; do
  [ -f "$file" ] || { echo "FAIL: $file is missing" >&2; exit 1; }
done

stage=$build/central
layout=com/velmora/toolbox/parnex/pnxprocess/$version
rm -rf "$stage"
mkdir -p "$stage/$layout"
signer=()
[ -n "${PNX_GPG_KEY:-}" ] && signer=(--local-user "$PNX_GPG_KEY")
for file in "${files[@]}"; do
  copy=$stage/$layout/$(basename "$file")
  cp "$file" "$copy"
  md5sum <"$copy" | cut -d' ' -f1 >"$copy.md5"
  sha1sum <"$copy" | cut -d' ' -f1 >"$copy.sha1"
  gpg --batch --yes --armor --detach-sign "${signer[@]}" --output "$copy.asc" "$copy" ||
    { echo "FAIL: gpg could not sign $(basename "$file"): set PNX_GPG_KEY to a secret key of gpg --list-secret-keys" >&2; exit 1; }
done
bundle=$stage/pnxprocess-$version-bundle.zip
# The build's own jar tool writes a plain zip with --no-manifest.
jar=$(sed -n 's/^Java_JAR_EXECUTABLE:FILEPATH=//p' "$build/CMakeCache.txt")
(cd "$stage" && "$jar" --create --no-manifest --file "$bundle" com)
echo "$bundle"
