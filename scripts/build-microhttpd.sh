#!/usr/bin/env bash
# Builds the libmicrohttpd that mirkel-board loads, a shared library beside
# the board in every build (the tree, the .deb, the release archives): from
# Debian's own source of the libmicrohttpd-dev installed here, with Debian's
# patches and build flags, without TLS (the board serves plain HTTP on
# loopback; Debian's library brings GnuTLS and its dozen libraries), and
# with scripts/patches/libmicrohttpd-error-responses.patch, which lets the
# board answer the requests the library refuses while it reads them.
#
# For the architecture in MIRKEL_ARCH (a Debian name: amd64, arm64; default
# this machine's), cross-compiled when it is not this machine's. The
# source package is fetched once for every architecture (unpack_source,
# scripts/lib/deps.sh); the library goes into a folder of the cache
# (MIRKEL_MICROHTTPD_CACHE, default /var/cache/mirkel-microhttpd) keyed by
# the architecture, the versions, the patch and this recipe's number, with:
#
#   lib/libmicrohttpd.so.12   the library (its soname, without symbols)
#   include/microhttpd.h      its header, as patched
#   source/                   what it was built from: Debian's source
#                             package (.dsc and its files), the patch and
#                             BUILD, the commands that built it
#
# A later run finds it there. The folder is printed on standard output.
# Needs root (or sudo) only to install what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# Raise this when the way the library is built changes.
recipe=3

jobs="${MIRKEL_JOBS:-$(nproc)}"
patch_file="$root/scripts/patches/libmicrohttpd-error-responses.patch"

# shellcheck source=scripts/lib/deps.sh
source scripts/lib/deps.sh build-microhttpd
cache_root="${MIRKEL_MICROHTTPD_CACHE:-$cache_base/mirkel-microhttpd}"

target_arch_for_build
install_build_tools "libmicrohttpd-dev:$target_arch"

mhd_version=$(source_version "libmicrohttpd-dev:$target_arch")
patch_sum=$(sha256sum "$patch_file" | cut -c 1-12)
cache_folder "$cache_root" \
  "r${recipe}_${target_arch}_microhttpd-${mhd_version}_patch-${patch_sum}_gcc-${gcc_version}"

mhd_configure=(
  --enable-shared --disable-static --disable-dependency-tracking
  # Plain HTTP only, and none of the library's extras.
  --disable-https --without-gnutls --disable-doc --disable-examples --disable-curl
  --disable-nls
)

build_library() {
  local src cc flags flag
  step "$logs" source unpack_source libmicrohttpd "$mhd_version" "$work"
  src=$(ls -d "$work"/libmicrohttpd-*/)
  src=${src%/}
  # The files of Debian's source package, as fetched.
  sources="$sources_cache/libmicrohttpd_${mhd_version//:/_}"
  cc="${host_triple:+$host_triple-}gcc"
  # Debian's hardening flags, as its own packages are built with (read in
  # the source folder, which they map to ".").
  flags=(CC="$cc")
  for flag in CFLAGS CPPFLAGS LDFLAGS; do
    flags+=("$flag=$(cd "$src" && build_flags "$target_arch" "$flag")")
  done
  (
    cd "$src"
    step "$logs" patch patch -p1 -i "$patch_file"
    # The source's own configure script, as released: regenerating it
    # would need gettext's tools for nothing the library uses.
    step "$logs" configure ./configure --prefix=/usr ${host_triple:+--host="$host_triple"} \
      "${mhd_configure[@]}" "${flags[@]}"
    step "$logs" make make -j "$jobs" -C src/microhttpd
  )
  rm -rf "$prefix"
  mkdir -p "$prefix/lib" "$prefix/include" "$prefix/source"
  strip_library "$src/src/microhttpd/.libs/libmicrohttpd.so.12" "$prefix/lib/libmicrohttpd.so.12"
  cp "$src/src/include/microhttpd.h" "$prefix/include/"
  cp "$sources"/* "$patch_file" "$prefix/source/"
  {
    echo "libmicrohttpd $mhd_version for $target_arch, as mirkel-board loads it (lib/mirkel/libmicrohttpd.so.12)"
    echo "Built by scripts/build-microhttpd.sh (recipe $recipe) with $cc $gcc_version (Debian), from the files here:"
    echo
    echo "  dpkg-source -x $(basename "$(ls "$sources"/*.dsc)")"
    echo "  cd $(basename "$src")"
    echo "  patch -p1 -i ../$(basename "$patch_file")"
    printf '  ./configure --prefix=/usr%s' "${host_triple:+ --host=$host_triple}"
    printf " %s" "${mhd_configure[@]}"
    printf " '%s'" "${flags[@]}"
    echo
    echo "  make -C src/microhttpd"
    echo "  ${host_triple:+$host_triple-}strip --strip-unneeded -o libmicrohttpd.so.12 src/microhttpd/.libs/libmicrohttpd.so.12"
  } >"$prefix/source/BUILD-$target_arch"
  write_build_record "$prefix/mirkel-microhttpd.txt" \
    "libmicrohttpd $mhd_version (Debian's source), patch $patch_sum" "${mhd_configure[@]}"
  say "libmicrohttpd $mhd_version for $target_arch built in $(($(now) - started)) s"
}

build_once "$cache_root" "$prefix" build_library
echo "$prefix"
