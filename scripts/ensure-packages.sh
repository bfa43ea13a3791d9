# SPDX-License-Identifier: Apache-2.0
# Sourced by the scripts in this folder.
# pnx_ensure_packages PKG...: installs the Debian packages that are missing
# when run as root; otherwise prints the apt-get line to run and exits.
pnx_ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    # Compared whole, not piped into grep -q: under the callers' pipefail, a
    # writer cut off by an early exit would count as a missing package.
    [ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null)" = "install ok installed" ] || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "installing missing packages: ${missing[*]}"
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  else
    echo "missing Debian packages; install them with:"
    echo "  sudo apt-get install -y ${missing[*]}"
    exit 1
  fi
}

# The packages every build of the library and its Java side needs.
PNX_BUILD_PACKAGES=(cmake make g++ binutils openjdk-17-jdk-headless libboost-thread-dev)

# What the Linux build needs to assemble the jar, whose Windows and arm64
# libraries it cross-builds, and whose Linux ones zig builds (fetched from
# PyPI with pip, unpacked with unzip).
PNX_JAR_PACKAGES=("${PNX_BUILD_PACKAGES[@]}" g++-mingw-w64-x86-64-posix g++-aarch64-linux-gnu python3-pip unzip)
# The binutils of the other glibc processors, to strip and read their natives:
# binutils-PREFIX for each row of platforms.tsv that a Debian root tests; and
# llvm for a row that llvm-strip strips.
. "$(dirname "${BASH_SOURCE[0]}")/platforms.sh"
while IFS=$'\t' read -r pnx_binutils pnx_strip pnx_suite; do
  if [ "$pnx_binutils" != - ] && [ "$pnx_suite" != - ]; then
    PNX_JAR_PACKAGES+=("binutils-${pnx_binutils%-}")
  fi
  if [ "$pnx_strip" = llvm-strip ] && [[ " ${PNX_JAR_PACKAGES[*]} " != *" llvm "* ]]; then
    PNX_JAR_PACKAGES+=(llvm)
  fi
done < <(pnx_platforms binutils strip root_suite)
unset pnx_binutils pnx_strip pnx_suite
# And to build its tests; fuse3 and libfuse3-dev for the FUSE file system
# that LoaderAttackTest mounts as another user; acl for the access lists
# that LoaderTest gives a base, and btrfs-progs for a base on a subvolume.
PNX_JAR_TEST_PACKAGES=("${PNX_JAR_PACKAGES[@]}" junit5 libgtest-dev fuse3 libfuse3-dev acl btrfs-progs)
