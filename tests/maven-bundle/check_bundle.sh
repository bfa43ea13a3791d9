#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Central bundle as a publisher makes it, in a small build of its own
# (the host's library only) configured with test settings: the command
# refuses while any setting is empty and names it, and refuses a build that
# is not a release; then it signs with a throwaway key in a temporary
# GNUPGHOME. The bundle must have the repository layout, a POM with every
# element that Central requires, checksums that match, and a signature on
# each file that verifies (and fails on a changed file). Last, the
# mvn deploy:deploy-file of docs/publishing.md puts the files into a file:// repository, when
# Maven Central serves the plugin (77, a skip, when a developer is offline).
# Nothing is uploaded.
#   check_bundle.sh CMAKE SOURCE WORK GENERATOR
set -euo pipefail
cmake=$1 source=$2 work=$3 generator=$4
rm -rf "$work"
mkdir -p "$work"
build=$work/build
failed=0
fail() { echo "FAIL: $*"; failed=1; }

settings=(
  "PNX_POM_URL=https://pnx.invalid/home"
  "PNX_POM_SCM_URL=https://pnx.invalid/src?a=1&b=2"
  "PNX_POM_SCM_CONNECTION=scm:git:https://pnx.invalid/src.git"
  "PNX_POM_DEVELOPERS=Ada Test <ada@pnx.invalid>;B. Sample <b@pnx.invalid>"
)
# The small build stands in for a release, and carries the release's version
# as a release does (a developer's would end in -SNAPSHOT).
release=$(sed -n 's/^project(pnxprocess VERSION \([0-9.]*\) .*/\1/p' "$source/CMakeLists.txt")
configure() {  # SETTING=VALUE...
  local args=() setting
  for setting in "$@"; do args+=("-D$setting"); done
  "$cmake" -S "$source" -B "$build" -G "$generator" -DPNX_BUILD_TESTS=OFF -DPNX_JAR_VERSION="$release" \
    "${args[@]}" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
}
bundle() { bash "$source/scripts/central-bundle.sh" "$build"; }

# Each setting left empty in turn: refused, with its name and no other.
for missing in "${settings[@]}"; do
  name=${missing%%=*}
  configure "${settings[@]}" "$name="
  if PNX_BUNDLE_DEVELOPER_BUILD=1 bundle >"$work/out" 2>&1; then
    fail "a bundle was made without $name"
  elif ! grep -q "the release setting $name is not set" "$work/out" || [ "$(grep -c 'is not set' "$work/out")" -ne 1 ]; then
    fail "without $name the message does not name it alone: $(cat "$work/out")"
  else
    echo "refused without $name: $(grep FAIL "$work/out")"
  fi
done

configure "${settings[@]}"
if bundle >"$work/out" 2>&1 || ! grep -q "is not a release build" "$work/out"; then
  fail "a developer's build was not refused: $(cat "$work/out")"
fi

# The throwaway key, in a home of its own that is gone afterwards. A
# developer without GnuPG gets a skip; CI, which installs it, fails.
if ! command -v gpg >/dev/null; then
  [ "${CI:-}" = true ] && { echo "FAIL: gpg is missing"; exit 1; }
  echo "SKIP: gpg is missing (the Debian package gnupg), so nothing was signed"
  [ "$failed" -eq 0 ] && exit 77
  exit 1
fi
GNUPGHOME=$(mktemp -d)
export GNUPGHOME
trap 'gpgconf --kill gpg-agent 2>/dev/null || true; rm -rf "$GNUPGHOME"' EXIT
gpg --batch --quiet --passphrase '' --quick-gen-key 'pnxprocess test <test@pnx.invalid>' ed25519 sign never 2>/dev/null

zip=$(PNX_BUNDLE_DEVELOPER_BUILD=1 bundle 2>"$work/bundle.log") || { cat "$work/bundle.log"; exit 1; }
version=$(bash "$source/scripts/build-version.sh" "$build")
layout=com/velmora/toolbox/parnex/pnxprocess/$version
expected=""
for file in "pnxprocess-$version.pom" "pnxprocess-$version.jar" "pnxprocess-$version-sources.jar" \
    "pnxprocess-$version-javadoc.jar" "pnxprocess-$version-cyclonedx.json"; do
  for suffix in "" .md5 .sha1 .asc; do expected+="$layout/$file$suffix"$'\n'; done
done
actual=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
[ "$actual" = "$(printf '%s' "$expected" | sort)" ] || fail "the bundle's files are not the expected ones:"$'\n'"$actual"
rm -rf "$work/unzipped"
mkdir -p "$work/unzipped"
(cd "$work/unzipped" && unzip -q "$zip")
dir=$work/unzipped/$layout

for file in "$dir"/*.pom "$dir"/*.jar "$dir"/*.json; do
  name=$(basename "$file")
  [ "$(md5sum <"$file" | cut -d' ' -f1)" = "$(cat "$file.md5")" ] || fail "$name.md5 does not match"
  [ "$(sha1sum <"$file" | cut -d' ' -f1)" = "$(cat "$file.sha1")" ] || fail "$name.sha1 does not match"
  gpg --batch --quiet --verify "$file.asc" "$file" 2>/dev/null || fail "$name.asc does not verify"
done
echo "checksums and signatures verify: $(ls "$dir" | wc -l) files"
# A changed byte must fail its signature.
cp "$dir/pnxprocess-$version.jar" "$work/changed.jar"
printf 'x' >>"$work/changed.jar"
if gpg --batch --quiet --verify "$dir/pnxprocess-$version.jar.asc" "$work/changed.jar" 2>/dev/null; then
  fail "a changed jar verified against its signature"
fi

# What Central requires of a POM, and the settings as given.
python3 - "$dir/pnxprocess-$version.pom" <<'PY' || failed=1
import sys
import xml.etree.ElementTree as ET
ns = {"m": "http://maven.apache.org/POM/4.0.0"}
pom = ET.parse(sys.argv[1]).getroot()
def text(path):
    return [e.text for e in pom.findall(path, ns)]
expected = {
    "m:modelVersion": ["4.0.0"], "m:groupId": ["com.velmora.toolbox.parnex"], "m:artifactId": ["pnxprocess"],
    "m:url": ["https://pnx.invalid/home"],
    "m:scm/m:url": ["https://pnx.invalid/src?a=1&b=2"],
    "m:scm/m:connection": ["scm:git:https://pnx.invalid/src.git"],
    "m:developers/m:developer/m:name": ["Ada Test", "B. Sample"],
    "m:developers/m:developer/m:email": ["ada@pnx.invalid", "b@pnx.invalid"],
    "m:licenses/m:license/m:name": ["Apache License, Version 2.0"],
}
bad = [f"{path}: {text(path)}, not {want}" for path, want in expected.items() if text(path) != want]
bad += [f"{path} is empty" for path in ("m:version", "m:name", "m:description", "m:licenses/m:license/m:url")
        if not any(t and t.strip() for t in text(path))]
for line in bad:
    print("FAIL: the POM's " + line)
print("the POM has " + ", ".join(p.replace("m:", "") for p in expected) if not bad else "")
sys.exit(1 if bad else 0)
PY

# docs/publishing.md's way into a team's own repository, with a file:// URL.
cache=${PNX_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/pnxprocess}/m2
local_repo=$work/m2
mkdir -p "$cache"
cp -a "$cache" "$local_repo"
rm -rf "$local_repo/com/velmora/toolbox/parnex"
if [ "${CI:-}" != true ] && ! timeout 10 bash -c '</dev/tcp/repo.maven.apache.org/443' 2>/dev/null; then
  echo "SKIP: Maven Central cannot be reached for maven-deploy-plugin, so nothing was deployed"
  [ "$failed" -eq 0 ] && exit 77
  exit 1
fi
team=$work/team-repository
cd "$dir"
b=pnxprocess-$version
mvn -B -q -Dstyle.color=never -Dmaven.repo.local="$local_repo" \
  org.apache.maven.plugins:maven-deploy-plugin:3.1.4:deploy-file -Durl="file://$team" -DrepositoryId=team \
  -Dfile=$b.jar -DpomFile=$b.pom -Dsources=$b-sources.jar -Djavadoc=$b-javadoc.jar \
  -Dfiles=$b-cyclonedx.json -Dclassifiers=cyclonedx -Dtypes=json >"$work/deploy.log" 2>&1 ||
  { cat "$work/deploy.log"; fail "mvn deploy:deploy-file failed"; }
cp -an "$local_repo/." "$cache/"
rm -rf "${cache:?}/com/velmora/toolbox/parnex"
for file in $b.jar $b.pom $b-sources.jar $b-javadoc.jar $b-cyclonedx.json; do
  cmp -s "$team/$layout/$file" "$dir/$file" || fail "the team repository lacks $file"
done
grep -q "<version>$version</version>" "$team/com/velmora/toolbox/parnex/pnxprocess/maven-metadata.xml" ||
  fail "the team repository's maven-metadata.xml does not list $version"
[ "$failed" -eq 0 ] && echo "deployed into file://$team: $(ls "$team/$layout" | wc -l) files"
exit "$failed"
