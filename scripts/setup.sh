#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the fuzzers need,
# when they are missing. Needs root (or sudo) only when something is missing.
set -euo pipefail

packages=(
  cmake make g++ pkg-config
  libcurl4-openssl-dev libsodium-dev nlohmann-json3-dev
  libgtest-dev libbenchmark-dev unicode-data valgrind
  libsqlite3-dev libmicrohttpd-dev
  libssl-dev
  # the program's own libcurl, built from Debian's source (scripts/build-curl.sh)
  dpkg-dev autoconf automake libtool patch xz-utils
)
if [ "${MIRKEL_FUZZ:-0}" = 1 ]; then
  packages+=(clang-14 libclang-rt-14-dev)
fi
# The manual page's test formats it with man; the .deb (scripts/package.sh)
# needs dpkg-dev and file, its install test python3.
packages+=(man-db groff-base dpkg-dev file python3)
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
