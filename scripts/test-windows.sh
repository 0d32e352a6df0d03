#!/usr/bin/env bash
# Builds the Windows program and proves it under Wine: the unit tests
# cross-built and run through CTest, then the end-to-end tests of the Linux
# build (the local services and the process runner stay on Linux) run
# against build-win/mirkel.exe. Needs the Linux build in build/ (scripts/test.sh
# makes it). Extra arguments go to the Windows CMake configure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/setup.sh test windows
scripts/build-windows.sh -DMIRKEL_TESTS=ON -DMIRKEL_WERROR=ON "$@"

# One Wine prefix for this run, kept up by one server for all the runs.
export WINEPREFIX="$root/build-win/wine-prefix"
export MIRKEL_WINE_PERSIST=60
# Wine starts each program slower than Linux does: the runs' time-outs are
# this many times the native ones.
export MIRKEL_TIME_SCALE="${MIRKEL_TIME_SCALE:-3}"
scripts/wine-run.sh build-win/mirkel.exe -h >/dev/null 2>&1 || true
trap 'WINEPREFIX="$WINEPREFIX" /usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT

echo "== Windows unit tests under Wine"
ctest --test-dir build-win --output-on-failure -j "$(nproc)"

echo "== end-to-end tests against the Windows program"
export MIRKEL_TEST_EXE="$root/build-win/mirkel.exe"
export MIRKEL_TEST_EMULATOR="$root/scripts/wine-run.sh"
# Left out, by name, with the reason:
skips=(
  # the usage listing names the program as Windows shows its path (Z:\...)
  CliSpine.CommandWordAndOptionErrors
  # mode bits 0600 are the POSIX form of a private file; the Windows form,
  # an access list that grants the owner alone, is FilesWin.* above
  Genkey.CreatesTheKeyFile
  Secrets.RegisterKeepsTheKeyFilePrivate
  # the system's reasons in failure messages are Windows' wording
  Genkey.Failures
  LoadKey.Failures
  Profile.Table
  # valgrind runs Linux programs only
  FaultMemory.ToolServerSessionLeaksNothing
)
for t in "${skips[@]}"; do echo "skipped under Wine: $t"; done
# The tests labelled slow (FaultSilent, which wait out the 45 s bound) run
# once, in the native build.
echo "skipped under Wine: the tests labelled slow (FaultSilent); the native build runs them"
ctest --test-dir build --output-on-failure -j "$(nproc)" -LE slow \
  -R '^(Genkey|LoadKey|Profile|Register|Signed|Wallet|PostingCommands|CliSpine|McpProgram|McpInterop|Secrets|Fault[A-Za-z]*|BoardProgram)\.' \
  -E "^($(IFS='|'; echo "${skips[*]}"))\$"
