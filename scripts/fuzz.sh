#!/usr/bin/env bash
# Builds the fuzzers with clang and runs each for a bounded time (seconds in
# FUZZ_SECONDS, 60 by default) over its seed corpus and kept regression
# inputs. Fails on any finding; the input is left in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
MIRKEL_FUZZ=1 scripts/setup.sh
seconds="${FUZZ_SECONDS:-60}"
# The fuzzers send nothing: the system's libcurl does for the build.
CXX=clang++-14 MIRKEL_CURL_LIBRARY="" MIRKEL_BUILD_DIR=build-fuzz MIRKEL_BUILD_TYPE=RelWithDebInfo \
  scripts/build.sh -DMIRKEL_FUZZERS=ON -DMIRKEL_TESTS=OFF
mkdir -p build-fuzz/artifacts
status=0
for name in ${FUZZERS:-json flags key_file mcp rewards board board_http}; do
  work=$(mktemp -d)
  dirs=("$work" "fuzz/corpus/$name")
  [ -d "fuzz/regressions/$name" ] && dirs+=("fuzz/regressions/$name")
  echo "== fuzz_$name for ${seconds}s"
  if ! build-fuzz/fuzz_$name -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix=build-fuzz/artifacts/$name- \
      "${dirs[@]}" 2>build-fuzz/fuzz_$name.log; then
    echo "fuzz_$name found a fault:" >&2
    tail -n 60 build-fuzz/fuzz_$name.log >&2
    status=1
  fi
  # The final coverage line and the run's figures (printed once each).
  grep -E '^#[0-9]+[[:space:]]+DONE' build-fuzz/fuzz_$name.log | tail -n 1 || true
  grep -E '^stat::' build-fuzz/fuzz_$name.log | awk '!seen[$0]++' || true
  rm -rf "$work"
done
exit $status
