#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Prints the class path of each peer of the load benchmark, one line each,
# NAME=JAR:JAR..., from jars fetched once from Maven Central into the cache's
# Maven repository (m2-bench, which bench/run-bench.sh shares) and checked
# against the SHA-256s below. Maven checks Central's own checksums as it
# downloads (--strict-checksums). A second run finds every jar intact and
# fetches nothing.
#   bench/load/fetch-peers.sh
# PNX_CACHE_DIR chooses the cache (default: ~/.cache/pnxprocess).
set -euo pipefail

cache=${PNX_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/pnxprocess}
repository=$cache/m2-bench
# group:artifact:version[:classifier] and the SHA-256 of its jar.
pins=(
  "com.github.luben:zstd-jni:1.5.7-28 95506ee277e830852658b65713b714262a6171121c7e45f09300eb109f44a038"
  "net.java.dev.jna:jna:5.19.1 4fb141dd8ef6b0585ffceea4bc49602fbc6312fa977e2c488794ea3e6aafecae"
  "io.netty:netty-transport-native-epoll:4.2.18.Final:linux-x86_64 32a340971182d901cea513588549cfadc392bb7342f930379a6e34d853a331f0"
  "io.netty:netty-transport-classes-epoll:4.2.18.Final 3677ca998f3db749d3fdb0fb1b1674f9809f4fbe8f819a346f4858dfb16c4d95"
  "io.netty:netty-transport-native-unix-common:4.2.18.Final cada7023d09136af128511ca94421d69dc84d0f1f64c9e1f127a1271bb62932a"
  "io.netty:netty-transport:4.2.18.Final eac4f12068db4489e60c6520fad663e5d872f0436a7c641aa9e08db649947863"
  "io.netty:netty-buffer:4.2.18.Final fdf236d2b76aa9710684401fdad7dff9dec56e43da5d39172c9a55ba5f14b360"
  "io.netty:netty-resolver:4.2.18.Final 68373ec544cf769ba17bf2ef455166d98f2c260dff536edf35ef57067a9c155f"
  "io.netty:netty-common:4.2.18.Final 5d97cae5669685872339698efe13f74fe3cdb2dccdb36963b2352bd95acf7070"
)
# Each peer's jars; Netty's epoll needs the Netty jars its classes use.
peers=(
  "zstd-jni com.github.luben:zstd-jni"
  "jna net.java.dev.jna:jna"
  "netty-epoll io.netty:netty-transport-native-epoll io.netty:netty-transport-classes-epoll
   io.netty:netty-transport-native-unix-common io.netty:netty-transport io.netty:netty-buffer
   io.netty:netty-resolver io.netty:netty-common"
)

declare -A jar_of
for pin in "${pins[@]}"; do
  read -r coordinates sha256 <<<"$pin"
  IFS=: read -r group artifact version classifier <<<"$coordinates"
  jar=$repository/${group//.//}/$artifact/$version/$artifact-$version${classifier:+-$classifier}.jar
  if ! { [ -f "$jar" ] && echo "$sha256  $jar" | sha256sum --check --status; }; then
    rm -f "$jar"
    # Run from the cache, where no project's pom.xml can be picked up.
    (cd "$cache" && mvn -B -q -Dstyle.color=never --strict-checksums -Dmaven.repo.local="$repository" \
      org.apache.maven.plugins:maven-dependency-plugin:3.8.1:get -Dtransitive=false \
      -Dartifact="$group:$artifact:$version${classifier:+:jar:$classifier}") >&2
    if ! echo "$sha256  $jar" | sha256sum --check --status; then
      echo "FAIL: $jar does not have the SHA-256 $sha256" >&2
      rm -f "$jar"
      exit 1
    fi
  fi
  jar_of[$group:$artifact]=$jar
done

for peer in "${peers[@]}"; do
  read -r -a words <<<"${peer//$'\n'/ }"
  path=
  for coordinates in "${words[@]:1}"; do
    path=${path:+$path:}${jar_of[$coordinates]}
  done
  echo "${words[0]}=$path"
done
