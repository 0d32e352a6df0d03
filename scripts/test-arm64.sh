#!/usr/bin/env bash
# Builds the 64-bit ARM Linux programs with their tests (scripts/build-arm64.sh)
# and proves them under qemu-user, in two parts:
#
#   scripts/test-arm64.sh [--unit | --end-to-end] [CMAKE ARGUMENTS...]
#
# --unit: CTest runs the arm64 test binaries through the toolchain's
# emulator (scripts/qemu-run.sh), all but the tests that start programs.
# --end-to-end: the end-to-end tests of the native build (build/, which
# scripts/test.sh makes; built here when missing) run against
# build-arm64/mirkel and build-arm64/mirkel-board through qemu, as the
# Windows end-to-end tests run against the Windows program: a process that
# qemu emulates now and then never comes back from fork() while other
# threads of it run (about one run in twenty of PostingCommands.EndToEnd,
# which starts some sixty programs), so no emulated test binary starts
# programs. Without a word, both parts. Extra arguments go to the CMake
# configure.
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

unit=1 e2e=1
case "${1:-}" in
  --unit) e2e=0; shift ;;
  --end-to-end) unit=0; shift ;;
esac

scripts/setup.sh test arm64
scripts/build-arm64.sh -DMIRKEL_TESTS=ON -DMIRKEL_WERROR=ON "$@" >/dev/null

export MIRKEL_TIME_SCALE="${MIRKEL_TIME_SCALE:-5}"
# Half the machine's cores: each emulated program has threads of its own.
jobs=$(( ($(nproc) + 1) / 2 ))
label=()
if [ "${MIRKEL_ARM64_SLOW:-0}" != 1 ]; then
  echo "skipped under qemu: the tests labelled slow (FaultSilent, 45 s each); the native build runs them"
  label=(-LE slow)
fi

# The tests that start programs: run by the native test binaries.
starts_programs='(Genkey|LoadKey|Profile|Register|Signed|Wallet|PostingCommands|CliSpine|McpProgram|McpInterop|McpClients|Secrets|Fault[A-Za-z]*|Tls|BoardProgram|ManualPage|ManualBoardPage)\..*|BoardView\.InABrowserThePagesShowWhatTheInterfaceAnswers|BoardHttp\.TheProgramAnswersAsTheNamesGiven'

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
  # the manual writer is a build tool; the native build checks its pages
  ManualPage.ShowsEveryCommandAndOption
  ManualBoardPage.ShowsEveryOptionAndEndpoint
  # the MCP clients start the program themselves, not through qemu;
  # McpInterop.OfficialClient drives the arm64 program through it
  'McpClients\.DriveTheWorkflow/.*'
)
for t in "${skips[@]}"; do echo "skipped under qemu: ${t//\\/}"; done
skipped="$(IFS='|'; echo "${skips[*]}")"

if [ "$unit" = 1 ]; then
  echo "== arm64 tests under qemu (time-outs $MIRKEL_TIME_SCALE times the native ones)"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "${label[@]}" \
    -E "^($starts_programs|$skipped)\$"
fi

if [ "$e2e" = 1 ]; then
  [ -x build/mirkel_tests ] && [ -x build/mirkel_board_tests ] || scripts/build.sh -DMIRKEL_TESTS=ON >/dev/null
  echo "== end-to-end tests against the arm64 programs under qemu"
  MIRKEL_TEST_EXE="$root/$dir/mirkel" MIRKEL_TEST_EMULATOR="$root/scripts/qemu-run.sh" MIRKEL_TEST_TARGET=linux/aarch64 \
  MIRKEL_TEST_BOARD="$root/$dir/mirkel-board" MIRKEL_TEST_BOARD_EMULATOR="$root/scripts/qemu-run.sh" \
    ctest --test-dir build --output-on-failure -j "$jobs" "${label[@]}" \
      -R "^($starts_programs)\$" -E "^($skipped)\$"
fi
