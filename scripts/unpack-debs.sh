# SPDX-License-Identifier: Apache-2.0
# Sourced: pnx_unpack_debs PART DEBS PACKAGE... downloads Debian packages of
# this machine's or the arm64 architecture into DEBS and unpacks them into
# the directory PART, for a caller that then finishes PART and renames it into
# place. The packages are downloaded, never installed: apt checks each one
# against the signed package index, and dpkg-deb unpacks it. The one change
# to the machine is the arm64 architecture added to dpkg's list, which apt
# needs to see arm64 packages at all.
pnx_unpack_debs() {
  local part=$1 debs=$2 deb
  shift 2
  if ! grep -qx arm64 <<<"$(dpkg --print-foreign-architectures)"; then
    if [ "$(id -u)" -ne 0 ]; then
      echo "arm64 packages are not visible to apt; as root run:" >&2
      echo "  dpkg --add-architecture arm64 && apt-get update" >&2
      return 1
    fi
    dpkg --add-architecture arm64
    apt-get update -q >&2
  fi
  # As root, apt's own download user cannot write into the cache.
  local download=(apt-get download -q)
  [ "$(id -u)" -eq 0 ] && download+=(-o APT::Sandbox::User=root)
  rm -rf "$debs" "$part"
  mkdir -p "$debs" "$part"
  . "$(dirname "${BASH_SOURCE[0]}")/progress.sh"
  if ! (cd "$debs" && pnx_heartbeat "fetching the Debian packages $* into $debs" "" "${download[@]}" "$@" >&2); then
    # The index may predate the architecture, or name versions since replaced.
    [ "$(id -u)" -eq 0 ] && apt-get update -q >&2
    (cd "$debs" && pnx_heartbeat "fetching the Debian packages $* again" "" "${download[@]}" "$@" >&2)
  fi
  for deb in "$debs"/*.deb; do
    dpkg-deb -x "$deb" "$part"
  done
  rm -rf "$debs"
}
