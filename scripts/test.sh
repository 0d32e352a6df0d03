#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. Extra arguments go to
# CMake (for example -DMIRKEL_SANITIZE=ON with MIRKEL_BUILD_DIR=build-asan).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh "$@"
ctest --test-dir "${MIRKEL_BUILD_DIR:-build}" --output-on-failure -j "$(nproc)"
