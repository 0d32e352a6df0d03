#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the fuzzers need,
# and the interop test's npm packages, when they are missing. Needs root
# (or sudo) only when a Debian package is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/deps.sh
source scripts/lib/deps.sh setup

packages=(
  cmake make g++ pkg-config
  libcurl4-openssl-dev libsodium-dev nlohmann-json3-dev
  libgtest-dev libbenchmark-dev unicode-data valgrind
  libsqlite3-dev libmicrohttpd-dev
  libssl-dev
  # the program's own libcurl, built from Debian's source (scripts/build-curl.sh);
  # dpkg-dev also makes the .deb (scripts/package.sh)
  dpkg-dev autoconf automake libtool patch xz-utils
  # the manual page's test formats it with man; the .deb needs file, its
  # install test python3
  man-db groff-base file python3
)
if [ "${MIRKEL_FUZZ:-0}" = 1 ]; then
  packages+=(clang-14 libclang-rt-14-dev)
fi
# The board's view is tested in Debian's chromium (tests/board_view_test.cc),
# with a font for its Chinese in the screenshot.
packages+=(chromium fonts-wqy-microhei)
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi
install_missing "${packages[@]}"
# The official MCP clients of the interop test and the host of the
# registration test, as their lock files pin them.
for folder in tests/interop tests/hosts; do
  if [ -f "$folder/package-lock.json" ] && [ ! -d "$folder/node_modules" ]; then
    (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done
