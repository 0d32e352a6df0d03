#!/usr/bin/env bash
# Installs what is missing, builds the programs with their tests and runs
# every test. Extra arguments go to CMake (for example -DMIRKEL_SANITIZE=ON
# with MIRKEL_BUILD_DIR=build-asan). The tests are switched on here, as the
# tree's CMake cache would otherwise keep the demo's choice. The .deb's
# install test (label package) is scripts/package.sh's, run after it;
# MIRKEL_SKIP_LABEL names one more label to leave out (CI: slow, in the
# sanitizer tree).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
scripts/build.sh -DMIRKEL_TESTS=ON "$@"
ctest --test-dir "${MIRKEL_BUILD_DIR:-build}" --output-on-failure -j "${MIRKEL_JOBS:-$(nproc)}" \
  -LE "^(package${MIRKEL_SKIP_LABEL:+|$MIRKEL_SKIP_LABEL})\$"
