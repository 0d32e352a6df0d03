#!/usr/bin/env bash
# Builds the static libmicrohttpd that the release archives' mirkel-board
# links: from Debian's own source of the libmicrohttpd-dev installed here,
# with Debian's patches and build flags, without TLS (the board serves plain
# HTTP on loopback). Debian's own static library needs GnuTLS and p11-kit,
# which a program that is to run on any Linux cannot count on.
#
# For the architecture in MIRKEL_ARCH (a Debian name: amd64, arm64; default
# this machine's), cross-compiled when it is not this machine's. The
# library goes into a folder of the cache (MIRKEL_MICROHTTPD_CACHE, default
# /var/cache/mirkel-microhttpd) keyed by the architecture, the versions and
# this recipe's number; a later run finds it there. The folder (lib/,
# include/) is printed on standard output. Needs root (or sudo) only to
# install what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

# Raise this when the way the library is built changes.
recipe=1

jobs="${MIRKEL_JOBS:-$(nproc)}"

# shellcheck source=scripts/lib/deps.sh
source scripts/lib/deps.sh build-microhttpd
cache_root="${MIRKEL_MICROHTTPD_CACHE:-$cache_base/mirkel-microhttpd}"

target_arch_for_build
install_missing gcc make pkg-config dpkg-dev autoconf automake libtool patch xz-utils \
  "libmicrohttpd-dev:$target_arch" ${cross_gcc:+"$cross_gcc"}

mhd_version=$(source_version "libmicrohttpd-dev:$target_arch")
gcc_version=$(package_version "${cross_gcc:-gcc}")
key="r${recipe}_${target_arch}_microhttpd-${mhd_version}_gcc-${gcc_version}"
key=${key//:/_} # an epoch's colon has no place in a folder name
prefix="$cache_root/$key"

mhd_configure=(
  --disable-shared --enable-static --disable-dependency-tracking --with-pic
  # Plain HTTP only, and none of the library's extras.
  --disable-https --without-gnutls --disable-doc --disable-examples --disable-curl
  --disable-nls
)

work=""
build_library() {
  local started src
  started=$(now)
  work=$(mktemp -d "$cache_root/.build.XXXXXX")
  logs="$cache_root/logs-$key"
  rm -rf "$logs"
  mkdir -p "$logs"
  trap 'rm -rf "$work"' EXIT
  step "$logs" source unpack_source libmicrohttpd "$mhd_version" "$work"
  src=$(ls -d "$work"/libmicrohttpd-*/)
  (
    cd "$src"
    # The source's own configure script, as released: regenerating it
    # would need gettext's tools for nothing the library uses.
    # Debian's hardening flags, as its own packages are built with.
    step "$logs" configure ./configure --prefix=/ ${host_triple:+--host="$host_triple"} "${mhd_configure[@]}" \
      CC="${host_triple:+$host_triple-}gcc" \
      CFLAGS="$(build_flags "$target_arch" CFLAGS)" CPPFLAGS="$(build_flags "$target_arch" CPPFLAGS)" \
      LDFLAGS="$(build_flags "$target_arch" LDFLAGS)"
    step "$logs" make make -j "$jobs" -C src/microhttpd
  )
  rm -rf "$prefix"
  mkdir -p "$prefix/lib" "$prefix/include"
  cp "$src/src/microhttpd/.libs/libmicrohttpd.a" "$prefix/lib/"
  cp "$src/src/include/microhttpd.h" "$prefix/include/"
  cat >"$prefix/mirkel-microhttpd.txt" <<EOF
recipe $recipe
architecture $target_arch
libmicrohttpd $mhd_version (Debian's source)
gcc $gcc_version
configure: ${mhd_configure[*]}
built in $(($(now) - started)) s
EOF
  touch "$prefix/.complete"
  rm -rf "$work"
  trap - EXIT
  say "libmicrohttpd $mhd_version for $target_arch built in $(($(now) - started)) s"
}

build_once "$cache_root" "$prefix" build_library
echo "$prefix"
