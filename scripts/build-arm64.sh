#!/usr/bin/env bash
# Builds the 64-bit ARM Linux programs into build-arm64/ (or
# MIRKEL_ARM64_BUILD_DIR) on this machine, from a fresh clone, and makes
# their package, mirkel_VERSION_arm64.deb:
#
#   1. adds arm64 to dpkg's architectures and installs what is missing: the
#      cross compiler, qemu-user (which runs the arm64 programs and tests
#      here) and the arm64 development packages through multiarch (needs
#      root then);
#   2. builds the program's own libcurl (scripts/build-curl.sh) and the
#      board's own libmicrohttpd (scripts/build-microhttpd.sh) for arm64,
#      once per cache;
#   3. configures with cmake/aarch64-linux-gnu.cmake (Release unless
#      MIRKEL_BUILD_TYPE says otherwise; extra arguments go to CMake),
#      builds, and runs CPack. The package's path is the last line of
#      standard output.
#
# scripts/test-arm64.sh runs the tests of this build under qemu.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${MIRKEL_ARM64_BUILD_DIR:-build-arm64}"
jobs="${MIRKEL_JOBS:-$(nproc)}"

# shellcheck source=scripts/lib/deps.sh
source scripts/lib/deps.sh build-arm64

# --- 1. packages ---------------------------------------------------------------
add_arm64
install_missing "${demo_packages[@]}" file "${arm64_packages[@]}"

# --- 2. the libraries built from Debian's source ------------------------------------
curl_library=$(MIRKEL_ARCH=arm64 scripts/build-curl.sh)
microhttpd=$(MIRKEL_ARCH=arm64 scripts/build-microhttpd.sh)

# --- 3. the programs and their package -------------------------------------------
use_ccache
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake "${ccache_args[@]}" \
  -DCMAKE_BUILD_TYPE="${MIRKEL_BUILD_TYPE:-Release}" \
  -DMIRKEL_CURL_LIBRARY="$curl_library" -DMIRKEL_MICROHTTPD="$microhttpd" -DMIRKEL_BOARD_PORTABLE=ON \
  "$@" >/dev/null
cmake --build "$dir" -j "$jobs" >&2
# shellcheck source=scripts/lib/deb.sh
source scripts/lib/deb.sh
make_deb build-arm64 "$dir"
