#!/usr/bin/env bash
# Builds the sanitizer tree, build-asan/ (or MIRKEL_BUILD_DIR): clang with
# AddressSanitizer and UndefinedBehaviorSanitizer, and the libFuzzer targets
# in fuzz/; the same tree builds the tests under the sanitizers when they are
# switched on (.ci/run, with scripts/test.sh). Extra arguments go to CMake.
# Then runs each fuzzer for a bounded time (seconds in FUZZ_SECONDS, 60 by
# default; 0 only builds) over its seed corpus and kept regression inputs,
# FUZZ_JOBS of them at a time (default: one per core). Fails on any finding;
# the input is left in build-asan/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh demo fuzz
seconds="${FUZZ_SECONDS:-60}"
dir="${MIRKEL_BUILD_DIR:-build-asan}"
MIRKEL_BUILD_DIR="$dir" scripts/build.sh -DCMAKE_CXX_COMPILER=clang++-14 \
  -DMIRKEL_SANITIZE=ON -DMIRKEL_FUZZERS=ON "$@"
[ "$seconds" = 0 ] && exit 0
mkdir -p "$dir/artifacts"

# run_fuzzer NAME: one fuzzer's run, its figures printed when it ends.
run_fuzzer() {
  local name="$1" work status=0 dirs
  work=$(mktemp -d)
  dirs=("$work" "fuzz/corpus/$name")
  [ -d "fuzz/regressions/$name" ] && dirs+=("fuzz/regressions/$name")
  if ! "$dir/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$dir/artifacts/$name-" \
      "${dirs[@]}" 2>"$dir/fuzz_$name.log"; then
    status=1
  fi
  {
    echo "== fuzz_$name for ${seconds}s"
    if [ "$status" != 0 ]; then
      echo "fuzz_$name found a fault:"
      tail -n 60 "$dir/fuzz_$name.log"
    fi
    # The final coverage line and the run's figures (printed once each).
    grep -E '^#[0-9]+[[:space:]]+DONE' "$dir/fuzz_$name.log" | tail -n 1 || true
    grep -E '^stat::' "$dir/fuzz_$name.log" | awk '!seen[$0]++' || true
  } >"$dir/fuzz_$name.summary"
  rm -rf "$work"
  return "$status"
}

jobs="${FUZZ_JOBS:-$(nproc)}"
names=(${FUZZERS:-json flags key_file mcp rewards board board_http})
status=0
pids=()
for name in "${names[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_fuzzer "$name" &
  pids+=($!)
done
for i in "${!names[@]}"; do
  wait "${pids[$i]}" || status=1
  cat "$dir/fuzz_${names[$i]}.summary"
done
exit $status
