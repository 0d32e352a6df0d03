#!/usr/bin/env bash
# Configures and builds into build/ (or the folder in MIRKEL_BUILD_DIR), with
# any extra CMake arguments given. The libcurl the program loads comes from
# scripts/build-curl.sh (built once, then found in its cache); set
# MIRKEL_CURL_LIBRARY to another file, or to nothing for the system's.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${MIRKEL_BUILD_DIR:-build}"
if [ -z "${MIRKEL_CURL_LIBRARY+set}" ]; then
  MIRKEL_CURL_LIBRARY=$(scripts/build-curl.sh)
fi
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="${MIRKEL_BUILD_TYPE:-RelWithDebInfo}" \
  -DMIRKEL_CURL_LIBRARY="$MIRKEL_CURL_LIBRARY" "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
