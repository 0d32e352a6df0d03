#!/usr/bin/env bash
# Makes the .deb from this checkout in one command: installs what is missing,
# builds build/ (or the folder in MIRKEL_BUILD_DIR) as scripts/build.sh does,
# runs CPack and prints the package's path on standard output. Extra
# arguments go to CMake. The package takes its programs from that tree, the
# one scripts/test.sh tests (CPack strips them); so do the release archive
# (scripts/release.sh) and `cmake --install`. The same tree makes
# portable/mirkel-board for the archive, which links the board's libraries
# in but for its libmicrohttpd (scripts/build-microhttpd.sh), shipped beside
# it as in the package.
# Its install test, `ctest --test-dir build -L package`, checks that the
# package's programs are the tree's.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh package
dir="${MIRKEL_BUILD_DIR:-build}"
MIRKEL_BUILD_DIR="$dir" scripts/build.sh -DMIRKEL_PACKAGE_TEST=ON \
  -DMIRKEL_BOARD_PORTABLE=ON "$@" >&2
# shellcheck source=scripts/lib/deb.sh
source scripts/lib/deb.sh
make_deb package.sh "$dir"
