#!/usr/bin/env bash
# Makes the .deb from this checkout in one command: installs what is missing,
# builds Release into build-pkg/ (or the folder in MIRKEL_PACKAGE_DIR), runs
# CPack and prints the package's path on standard output. Extra arguments go
# to CMake. The same tree makes the programs of the release archive
# (scripts/release.sh): mirkel as packaged, and portable/mirkel-board, which
# links the board's libraries in, with a libmicrohttpd built without TLS
# (scripts/build-microhttpd.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
dir="${MIRKEL_PACKAGE_DIR:-build-pkg}"
# Built as every build is, so that the package ships the program's own
# libcurl (see scripts/build.sh).
microhttpd=$(scripts/build-microhttpd.sh)
MIRKEL_BUILD_DIR="$dir" MIRKEL_BUILD_TYPE=Release \
  scripts/build.sh -DMIRKEL_TESTS=OFF -DMIRKEL_PACKAGE_TEST=ON \
  -DMIRKEL_MICROHTTPD_STATIC="$microhttpd" "$@" >&2
log=$(cd "$dir" && cpack -G DEB)
deb=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' <<<"$log")
if [ -z "$deb" ] || [ ! -f "$deb" ]; then
  echo "$log" >&2
  echo "package.sh: CPack made no package" >&2
  exit 1
fi
echo "$deb"
