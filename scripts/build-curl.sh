#!/usr/bin/env bash
# Builds the libcurl that the Linux program loads at its first request: from
# Debian's own source of the libcurl4-openssl-dev installed here, with
# Debian's patches and build flags, speaking HTTP and HTTPS (OpenSSL) alone.
# Debian's libcurl brings some thirty libraries (LDAP, Kerberos, SSH, RTMP
# with GnuTLS, IDN, HTTP/2, compressors) that each run would load and
# relocate for nothing; this one needs libssl, libcrypto and libc only.
#
# For the architecture in MIRKEL_ARCH (a Debian name: amd64, arm64; default
# this machine's), cross-compiled against its multiarch libssl-dev when it
# is not this machine's (scripts/build-arm64.sh).
#
# The library goes into a folder of the cache (MIRKEL_CURL_CACHE, default
# /var/cache/mirkel-curl) keyed by the curl and compiler versions and this
# recipe's number; a later run finds it there. The library's path is printed
# on standard output. Needs root (or sudo) only to install what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

# Raise this when the way the library is built changes.
recipe=2

jobs="${MIRKEL_JOBS:-$(nproc)}"

# shellcheck source=scripts/lib/deps.sh
source scripts/lib/deps.sh build-curl
cache_root="${MIRKEL_CURL_CACHE:-$cache_base/mirkel-curl}"
forget_added_sources

target_arch_for_build
install_build_tools autoconf automake libtool \
  "libssl-dev:$target_arch" "libcurl4-openssl-dev:$target_arch"

curl_version=$(source_version "libcurl4-openssl-dev:$target_arch")
# A cross build's folder names its architecture; this machine's has none.
cache_folder "$cache_root" "r${recipe}${host_triple:+_$target_arch}_curl-${curl_version}_gcc-${gcc_version}"

curl_configure=(
  --enable-shared --disable-static --disable-dependency-tracking
  --with-openssl --enable-threaded-resolver
  # Debian's places, as its own libcurl has them; the program sets both
  # on every request anyway.
  --with-ca-bundle=/etc/ssl/certs/ca-certificates.crt --with-ca-path=/etc/ssl/certs
  "${curl_http_only[@]}"
)

build_library() {
  local src
  step "$logs" source unpack_source curl "$curl_version" "$work"
  src=$(ls -d "$work"/curl-*/)
  (
    cd "$src"
    step "$logs" patches curl_openssl_flavour
    step "$logs" autoreconf autoreconf -fi
    # Debian's hardening flags, as its own packages are built with.
    # A cross build finds the target's OpenSSL through its own .pc files.
    [ -n "$host_triple" ] && export PKG_CONFIG_LIBDIR="/usr/lib/$host_triple/pkgconfig"
    step "$logs" configure ./configure --prefix=/ ${host_triple:+--host="$host_triple"} \
      "${curl_configure[@]}" CC="${host_triple:+$host_triple-}gcc" \
      CFLAGS="$(build_flags "$target_arch" CFLAGS)" CPPFLAGS="$(build_flags "$target_arch" CPPFLAGS)" \
      LDFLAGS="$(build_flags "$target_arch" LDFLAGS)"
    step "$logs" make make -j "$jobs" -C lib
  )
  rm -rf "$prefix"
  mkdir -p "$prefix/lib"
  strip_library "$src/lib/.libs/libcurl.so.4" "$prefix/lib/libcurl.so.4"
  write_build_record "$prefix/mirkel-curl.txt" \
    "curl $curl_version (Debian's source, OpenSSL flavour)" "${curl_configure[@]}"
  say "curl $curl_version built in $(($(now) - started)) s"
}

build_once "$cache_root" "$prefix" build_library
echo "$prefix/lib/libcurl.so.4"
