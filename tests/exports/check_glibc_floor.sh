#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Linux libraries must load on every glibc from FLOOR on, without a
# shared C++ runtime: no symbol may need a GLIBC_ version above FLOOR or any
# GLIBCXX_ or CXXABI_ version, and every NEEDED entry must be one of glibc's
# own libraries. Each problem is named with its symbol or entry.
#   check_glibc_floor.sh FLOOR jar JAR PLATFORM...   natives/PLATFORM/libpnxprocess.so in JAR
#   check_glibc_floor.sh FLOOR file LIBRARY...
set -euo pipefail
floor=$1 mode=$2
shift 2
natives=com/velmora/toolbox/parnex/nativedkorrin/natives
# The dynamic loaders of the glibc platforms, from platforms.tsv.
. "$(dirname "$0")/../../scripts/platforms.sh"
loaders=$(pnx_platforms glibc_loader | grep -v '^-$' | sort -u | sed 's/[.]/\\./g' | paste -sd '|')

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
libraries=()
if [ "$mode" = jar ]; then
  jar=$1
  shift
  for platform in "$@"; do
    entry=$natives/$platform/libpnxprocess.so
    mkdir -p "$work/$platform"
    if ! unzip -p "$jar" "$entry" >"$work/$platform/libpnxprocess.so" || [ ! -s "$work/$platform/libpnxprocess.so" ]; then
      echo "FAIL: $jar holds no $entry"
      exit 1
    fi
    libraries+=("$work/$platform/libpnxprocess.so")
  done
else
  libraries=("$@")
fi

# True when version a is above version b, both as dotted numbers.
above() { [ "$1" != "$2" ] && [ "$(printf '%s\n%s\n' "$1" "$2" | sort -V | tail -n 1)" = "$1" ]; }

failed=0
for lib in "${libraries[@]}"; do
  name=${lib#"$work/"}
  highest=0
  # Undefined symbols read NAME@VERSION (N) in the dynamic symbol table.
  while read -r symbol; do
    version=${symbol#*@}
    case $version in
      GLIBC_[0-9]*)
        number=${version#GLIBC_}
        above "$number" "$highest" && highest=$number
        if above "$number" "$floor"; then
          echo "FAIL: $name: $symbol needs glibc $number, above $floor"
          failed=1
        fi
        ;;
      GLIBCXX_*|CXXABI_*)
        echo "FAIL: $name: $symbol needs the shared C++ runtime"
        failed=1
        ;;
    esac
  done < <(readelf --dyn-syms --wide "$lib" | awk '$8 ~ /@/ {print $8}' | sort -u)
  needed=$(readelf --dynamic "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  for entry in $needed; do
    if ! [[ $entry =~ ^(libc|libm|libpthread|libdl|librt)\.so\.[0-9]+$|^($loaders)$ ]]; then
      echo "FAIL: $name: NEEDED $entry is not one of glibc's own libraries"
      failed=1
    fi
  done
  echo "$name: highest glibc version GLIBC_$highest; NEEDED: $(echo $needed)"
done
exit "$failed"
