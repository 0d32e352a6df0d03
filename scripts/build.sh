#!/usr/bin/env bash
# Configures and builds into build/ (or the folder in MIRKEL_BUILD_DIR), with
# any extra CMake arguments given, through ccache (scripts/lib/deps.sh), with
# MIRKEL_JOBS jobs (default: one per core). The tests are built only when
# -DMIRKEL_TESTS=ON says so (scripts/test.sh), or an earlier configure did. The libcurl the program loads comes from
# scripts/build-curl.sh (built once, then found in its cache); set
# MIRKEL_CURL_LIBRARY to another file, or to nothing for the system's. The
# board's libmicrohttpd comes from scripts/build-microhttpd.sh the same way
# (MIRKEL_MICROHTTPD names another folder of its making).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/deps.sh
source scripts/lib/deps.sh build
use_ccache
dir="${MIRKEL_BUILD_DIR:-build}"
if [ -z "${MIRKEL_CURL_LIBRARY+set}" ]; then
  MIRKEL_CURL_LIBRARY=$(scripts/build-curl.sh)
fi
if [ -z "${MIRKEL_MICROHTTPD+set}" ]; then
  MIRKEL_MICROHTTPD=$(scripts/build-microhttpd.sh)
fi
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="${MIRKEL_BUILD_TYPE:-RelWithDebInfo}" "${ccache_args[@]}" \
  -DMIRKEL_CURL_LIBRARY="$MIRKEL_CURL_LIBRARY" -DMIRKEL_MICROHTTPD="$MIRKEL_MICROHTTPD" "$@" >/dev/null
cmake --build "$dir" -j "${MIRKEL_JOBS:-$(nproc)}"
