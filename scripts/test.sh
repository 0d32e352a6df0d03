#!/usr/bin/env bash
# Installs what is missing, builds the programs with their tests and runs
# every test. Extra arguments go to CMake (for example -DMIRKEL_SANITIZE=ON
# with MIRKEL_BUILD_DIR=build-asan). The tests are switched on here, as the
# tree's CMake cache would otherwise keep the demo's choice. MIRKEL_CTEST
# holds extra CTest arguments (CI: -LE slow for the sanitizer tree).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
scripts/build.sh -DMIRKEL_TESTS=ON "$@"
# The package's install test is the .deb's (scripts/package.sh), run after it.
# shellcheck disable=SC2086
ctest --test-dir "${MIRKEL_BUILD_DIR:-build}" --output-on-failure -j "${MIRKEL_JOBS:-$(nproc)}" \
  -LE package ${MIRKEL_CTEST:-}
