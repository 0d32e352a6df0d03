#!/usr/bin/env bash
# Configures and builds into build/ (or the folder in MIRKEL_BUILD_DIR), with
# any extra CMake arguments given.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${MIRKEL_BUILD_DIR:-build}"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="${MIRKEL_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
