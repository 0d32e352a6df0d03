#!/usr/bin/env bash
# Benchmarks mirkel-board on this machine: starts it on a fresh database
# file, runs the load driver (signed posts and reads from 8 connections at
# once, then posts until 100,000 entries), reads the board's resident
# memory, and times signed requests through the real client (one-shot
# mirkel runs, one at a time and 8 at once).
# Usage: bench/board_bench.sh [seconds a phase (5)] [entries to fill (100000)]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
fill=${2:-100000}
build=${MIRKEL_BUILD_DIR:-build}
[ -x "$build/mirkel_board_bench" ] || {
  echo "build first: scripts/build.sh -DMIRKEL_BENCHMARKS=ON" >&2
  exit 1
}

. scripts/lib/board.sh
start_board "$build/mirkel-board" "$work"
pid=$board_pid
rss() { awk '/^VmRSS:/ {print $2 " " $3}' "/proc/$pid/status"; }

echo "== board at start: VmRSS $(rss)"
"$build/mirkel_board_bench" "$base" "$owner_id" "$owner_token" "$seconds" 8 "$fill"
entries=$(sqlite3 "$work/board.db" 'SELECT COUNT(*) FROM entries' 2>/dev/null || echo '?')
echo "== board with $entries entries: VmRSS $(rss); database $(du -h "$work/board.db" | cut -f1)"

echo "== signed requests through the real client (one-shot mirkel whoami)"
"$build/mirkel" genkey -key "$work/k.json" >/dev/null 2>&1
"$build/mirkel" -base "$base" register -key "$work/k.json" -owner-token "$owner_token" \
  -owner-id "$owner_id" -name bench >/dev/null 2>&1
runs=200
start=$(date +%s.%N)
for _ in $(seq $runs); do "$build/mirkel" -base "$base" whoami -key "$work/k.json" >/dev/null 2>&1; done
end=$(date +%s.%N)
echo "one at a time: $(echo "$runs / ($end - $start)" | bc -l | xargs printf '%.0f') /s"
start=$(date +%s.%N)
for _ in $(seq 8); do
  (for _ in $(seq $((runs / 8))); do "$build/mirkel" -base "$base" whoami -key "$work/k.json" >/dev/null 2>&1; done) &
done
wait $(jobs -p | grep -v "^$pid$") 2>/dev/null || true
end=$(date +%s.%N)
echo "8 at once:     $(echo "$runs / ($end - $start)" | bc -l | xargs printf '%.0f') /s"
