#!/usr/bin/env bash
# Installs, in one step, the Debian packages the jobs named need that are
# missing, and the interop test's npm packages:
#
#   demo     the build of the programs (scripts/demo.sh)
#   test     that and what the tests need (scripts/test.sh; the default)
#   package  the build and what the .deb needs (scripts/package.sh)
#   fuzz     clang for the fuzzers and the sanitizer tree (scripts/fuzz.sh)
#   arm64    the arm64 cross build with qemu-user (scripts/build-arm64.sh)
#   windows  the Windows build with Wine (scripts/build-windows.sh)
#   ci       all of them (.ci/run)
#
#   scripts/setup.sh [JOB...]
#
# MIRKEL_FUZZ=1 adds fuzz. Needs root (or sudo) only when a Debian package
# is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/deps.sh
source scripts/lib/deps.sh setup

[ $# -eq 0 ] && set -- test
[ "${MIRKEL_FUZZ:-0}" = 1 ] && set -- "$@" fuzz
packages=("${demo_packages[@]}")
need_npm=0
for job in "$@"; do
  case "$job" in
    demo) ;;
    test) packages+=("${test_packages[@]}"); need_npm=1 ;;
    package) packages+=(file python3) ;;
    fuzz) packages+=("${clang_packages[@]}") ;;
    arm64) add_arm64; packages+=(file "${arm64_packages[@]}") ;;
    windows) packages+=(libgtest-dev "${windows_packages[@]}") ;;
    ci)
      add_arm64
      packages+=("${test_packages[@]}" "${clang_packages[@]}" "${arm64_packages[@]}"
        "${windows_packages[@]}")
      need_npm=1
      ;;
    *) say "no job $job: demo, test, package, fuzz, arm64, windows or ci"; exit 2 ;;
  esac
done
if [ "$need_npm" = 1 ] && { ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; }; then
  packages+=(nodejs npm)
fi
install_missing "${packages[@]}"
# The MCP clients of the interop tests and the host of the registration
# test, as their lock files pin them: installed again when the lock file is
# newer than what npm ci last installed from it.
if [ "$need_npm" = 1 ]; then
  for folder in tests/interop tests/hosts; do
    if [ -f "$folder/package-lock.json" ] &&
      [ "$folder/package-lock.json" -nt "$folder/node_modules/.package-lock.json" ]; then
      (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error)
    fi
  done
fi
