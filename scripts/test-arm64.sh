#!/usr/bin/env bash
# Builds the 64-bit ARM Linux programs with their tests (scripts/build-arm64.sh)
# and proves them under qemu-user: CTest runs every test binary through the
# toolchain's emulator (scripts/qemu-run.sh), and the end-to-end tests run
# build-arm64/mirkel and build-arm64/mirkel-board through it too. Extra
# arguments go to the CMake configure.
#
# MIRKEL_ARM64_SLOW=1 runs the slow fault tests as well (they wait out the
# program's 45-second bounds); by default they are left to the native
# builds, which run the same code.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd -P)
dir=build-arm64

scripts/setup.sh
scripts/build-arm64.sh -DMIRKEL_WERROR=ON "$@" >/dev/null

export MIRKEL_TEST_EXE="$root/$dir/mirkel"
export MIRKEL_TEST_EMULATOR="$root/scripts/qemu-run.sh"
export MIRKEL_TEST_BOARD_EMULATOR="$root/scripts/qemu-run.sh"

# Left out, by name, with the reason:
skips=(
  # valgrind runs programs of this machine's processor only
  FaultMemory.ToolServerSessionLeaksNothing
  # time(1) would measure the emulator's memory, not the program's
  FaultAnswers.CommandLineRefusesAnAnswerPastItsBound
  # its death tests re-execute the test binary, which this machine's kernel
  # cannot run (only qemu can); the native builds run it
  OptionsParseDeathTest.ExitStatusesAndMessages
  # the MCP clients start the program themselves, not through qemu;
  # McpInterop.OfficialClient drives the arm64 program through it
  'McpClients\.DriveTheWorkflow/.*'
)
for t in "${skips[@]}"; do echo "skipped under qemu: ${t//\\/}"; done
label=()
if [ "${MIRKEL_ARM64_SLOW:-0}" != 1 ]; then
  echo "skipped under qemu: the tests labelled slow (the fault tests); the native builds run them"
  label=(-LE slow)
fi
echo "== arm64 tests under qemu"
# Half the machine: each emulated program runs some ten times slower, and
# the end-to-end runs have bounds of their own (20 s a run), which a loaded
# machine can push an emulated run past: a test that fails is run once more,
# and fails the stage only when it fails again.
ctest --test-dir "$dir" --output-on-failure -j "$(( ($(nproc) + 1) / 2 ))" --repeat until-pass:2 "${label[@]}" \
  -E "^($(IFS='|'; echo "${skips[*]}"))\$"
