#!/usr/bin/env bash
# Makes the .deb from this checkout in one command: installs what is missing,
# builds Release into build-pkg/ (or the folder in MIRKEL_PACKAGE_DIR), runs
# CPack and prints the package's path on standard output. Extra arguments go
# to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
dir="${MIRKEL_PACKAGE_DIR:-build-pkg}"
# The package ships the program's own libcurl (see scripts/build.sh).
if [ -z "${MIRKEL_CURL_LIBRARY+set}" ]; then
  MIRKEL_CURL_LIBRARY=$(scripts/build-curl.sh)
fi
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DMIRKEL_TESTS=OFF -DMIRKEL_PACKAGE_TEST=ON \
  -DMIRKEL_CURL_LIBRARY="$MIRKEL_CURL_LIBRARY" "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)" >&2
log=$(cd "$dir" && cpack -G DEB)
deb=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' <<<"$log")
if [ -z "$deb" ] || [ ! -f "$deb" ]; then
  echo "$log" >&2
  echo "package.sh: CPack made no package" >&2
  exit 1
fi
echo "$deb"
