#!/usr/bin/env bash
# Builds the 64-bit ARM Linux programs with their tests (scripts/build-arm64.sh)
# and proves them under qemu-user: CTest runs every test binary through the
# toolchain's emulator (scripts/qemu-run.sh), and the end-to-end tests run
# build-arm64/mirkel and build-arm64/mirkel-board through it too. Extra
# arguments go to the CMake configure.
#
# The tests labelled slow, which wait out the program's 45 s bounds, are left
# to the native build, which runs the same code; MIRKEL_ARM64_SLOW=1 runs
# them here too. Every run of the program has MIRKEL_TIME_SCALE (default 5)
# times its native time-out, as qemu runs it that much slower. A test that
# fails fails the stage: MIRKEL_TEST_FAIL=1 makes one fail, to show it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd -P)
dir=build-arm64

scripts/setup.sh test arm64
scripts/build-arm64.sh -DMIRKEL_TESTS=ON -DMIRKEL_WERROR=ON "$@" >/dev/null

export MIRKEL_TEST_EXE="$root/$dir/mirkel"
export MIRKEL_TEST_EMULATOR="$root/scripts/qemu-run.sh"
export MIRKEL_TEST_BOARD_EMULATOR="$root/scripts/qemu-run.sh"
export MIRKEL_TIME_SCALE="${MIRKEL_TIME_SCALE:-5}"

# Left out, by name, with the reason:
skips=(
  # valgrind runs programs of this machine's processor only
  FaultMemory.ToolServerSessionLeaksNothing
  # time(1) would measure the emulator's memory, not the program's
  FaultAnswers.CommandLineRefusesAnAnswerPastItsBound
  # its death tests re-execute the test binary, which this machine's kernel
  # cannot run (only qemu can); the native builds run it
  OptionsParseDeathTest.ExitStatusesAndMessages
  # its board's 500 ms request deadline is timed in the test binary itself,
  # which qemu runs several times slower than the deadline allows for
  BoardHttp.ARequestHasADeadline
  # these start build-arm64/mirkel-board themselves, not through qemu (exit
  # 127); the native build runs them
  BoardProgram.ASecondBoardOnTheSameFileRefusesToStart
  BoardProgram.TheOwnerTokenComesFromTheEnvironmentOrAFile
  BoardHttp.TheProgramAnswersAsTheNamesGiven
  # the MCP clients start the program themselves, not through qemu;
  # McpInterop.OfficialClient drives the arm64 program through it
  'McpClients\.DriveTheWorkflow/.*'
)
for t in "${skips[@]}"; do echo "skipped under qemu: ${t//\\/}"; done
label=()
if [ "${MIRKEL_ARM64_SLOW:-0}" != 1 ]; then
  echo "skipped under qemu: the tests labelled slow (FaultSilent, 45 s each); the native build runs them"
  label=(-LE slow)
fi
echo "== arm64 tests under qemu (time-outs $MIRKEL_TIME_SCALE times the native ones)"
# Half the machine's cores: each emulated program has threads of its own.
ctest --test-dir "$dir" --output-on-failure -j "$(( ($(nproc) + 1) / 2 ))" "${label[@]}" \
  -E "^($(IFS='|'; echo "${skips[*]}"))\$"
