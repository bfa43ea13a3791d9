#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Prints a root without glibc in which a musl JVM runs (scripts/fetch-zulu-musl.sh),
# made once into a cache outside the source tree, for x86-64 or arm64:
# - /lib/ld-musl-ARCH.so.1, the loader and C library of Debian's musl 1.2.3
#   (scripts/fetch-musl-root.sh);
# - /lib/libz.so.1, which the JRE's libjli.so and libzip.so need and which
#   Debian builds for glibc only: zlib built for musl by zig from Debian's
#   zlib source, whose upstream tarball is pinned by its SHA-256 below;
# - /bin/busybox from Debian's busybox-static for x86-64, with a link for each
#   of its programs: the tools that the tests run (sh, chmod, chown, unshare);
# - /etc/passwd and /etc/group with root and nobody;
# - for arm64, /usr/bin/qemu-aarch64-static from Debian's qemu-user-static,
#   which runs the JVM inside the root. The root's programs stay x86-64's:
#   the JVM's children are executed by this machine's kernel, which runs no
#   arm64 program by itself.
# Nothing of glibc goes in, so the loader finds no glibc loader there, as on
# Alpine; under qemu-aarch64 -L ROOT this machine's own /lib64 would stay in
# sight. The Debian packages are downloaded and unpacked, never installed
# (unpack-debs.sh).
#   scripts/make-musl-jvm-root.sh x86_64|aarch64
# PNX_CACHE_DIR chooses the cache (default: ~/.cache/pnxprocess).
set -euo pipefail
arch=${1:-}
case $arch in
  x86_64) packages=(busybox-static:amd64) ;;
  aarch64) packages=(busybox-static:amd64 qemu-user-static:amd64) ;;
  *) echo "usage: $0 x86_64|aarch64" >&2; exit 2 ;;
esac
# Debian 12's zlib source, 1:1.2.13.dfsg-1; of it the upstream tarball
# alone is built: Debian's two patches change its build for Debian only.
zlib_orig=zlib_1.2.13.dfsg.orig.tar.bz2
zlib_sha256=71feb7947e3c00ef125f83b79a4e529bde31171e5babe48b391f06758d1ab0a1

here=$(cd "$(dirname "$0")" && pwd)
cache=${PNX_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/pnxprocess}
root=$cache/musl-jvm-root-$arch
if [ -f "$root/.complete" ]; then
  echo "$root"
  exit 0
fi
zig=$(bash "$here/fetch-zig.sh")
musl=$(bash "$here/fetch-musl-root.sh")

# Debian's zlib source, with apt of this machine's own suite and mirror, in a
# private state in the cache: apt checks the files against the signed index,
# and this script the tarball against its pin.
zlib=$cache/zlib-source
if [ ! -f "$zlib/.complete" ]; then
  echo "fetching Debian's zlib source into $zlib, once, for a musl libz.so.1" >&2
  apt_dir=$cache/zlib-source.apt
  rm -rf "$apt_dir" "$zlib.part"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts" "$apt_dir/files" "$zlib.part"
  read -r uri suite < <(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Identifier: Packages' |
    awk '$2 !~ /-/' | head -1)
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $suite main" >"$apt_dir/sources.list"
  apt=(apt-get -q -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts="$apt_dir/parts"
    -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache")
  # As root, apt's own download user cannot write into the cache.
  [ "$(id -u)" -eq 0 ] && apt+=(-o APT::Sandbox::User=root)
  "${apt[@]}" update >&2
  (cd "$apt_dir/files" && "${apt[@]}" source --download-only zlib >&2)
  if ! echo "$zlib_sha256  $apt_dir/files/$zlib_orig" | sha256sum --check --status; then
    echo "FAIL: Debian's $zlib_orig does not have the SHA-256 $zlib_sha256" >&2
    exit 1
  fi
  tar -xjf "$apt_dir/files/$zlib_orig" -C "$zlib.part" --strip-components=1
  rm -rf "$apt_dir" "$zlib"
  touch "$zlib.part/.complete"
  mv "$zlib.part" "$zlib"
fi

. "$here/unpack-debs.sh"
debs=$cache/musl-jvm-root-$arch.debs
pnx_unpack_debs "$debs.unpacked" "$debs" "${packages[@]}"

rm -rf "$root.part"
mkdir -p "$root.part/bin" "$root.part/lib" "$root.part/usr/bin"
# The loader, a link to the C library, as Debian lays them out.
loader=lib/ld-musl-$arch.so.1
cp -a "$musl/$loader" "$root.part/$loader"
libc=lib/$(readlink "$musl/$loader")
mkdir -p "$root.part/$(dirname "$libc")"
cp "$musl/$libc" "$root.part/$libc"

# zlib as its own configure builds it on Linux, with zig's C compiler for musl.
# zig's lld refuses a version script that names symbols the objects lack, as
# zlib's does for its optional parts, unless told --undefined-version.
build=$root.zlib-build
echo "building zlib for $arch-linux-musl with zig in $build" >&2
rm -rf "$build"
cp -a "$zlib" "$build"
cc="$zig cc -target $arch-linux-musl"
(cd "$build" &&
  CC="$cc" AR="$zig ar" RANLIB="$zig ranlib" \
    LDSHARED="$cc -shared -Wl,-soname,libz.so.1,--version-script,zlib.map,--undefined-version" \
    ./configure --shared >configure.out 2>&1 &&
  make -j"$(nproc)" libz.so.1.2.13 >make.out 2>&1) || {
  echo "FAIL: zlib did not build for $arch-linux-musl:" >&2
  cat "$build/configure.out" "$build/make.out" >&2 2>/dev/null
  exit 1
}
cp "$build/libz.so.1.2.13" "$root.part/lib/libz.so.1"
rm -rf "$build"

# busybox, and a link for each of its programs where it would put them.
cp "$debs.unpacked/bin/busybox" "$root.part/bin/busybox"
while read -r program; do
  [ -e "$root.part/$program" ] && continue
  mkdir -p "$root.part/$(dirname "$program")"
  ln -s "/bin/busybox" "$root.part/$program"
done < <("$root.part/bin/busybox" --list-full)
if [ "$arch" = aarch64 ]; then
  cp "$debs.unpacked/usr/bin/qemu-aarch64-static" "$root.part/usr/bin/"
fi
# The users that the tests are and act as: the JVM reads its user.name there.
mkdir -p "$root.part/etc"
printf '%s\n' root:x:0:0:root:/root:/bin/sh nobody:x:65534:65534:nobody:/nonexistent:/sbin/nologin \
  >"$root.part/etc/passwd"
printf '%s\n' root:x:0: nogroup:x:65534: >"$root.part/etc/group"
rm -rf "$debs.unpacked"

rm -rf "$root"
touch "$root.part/.complete"
mv "$root.part" "$root"
echo "$root"
