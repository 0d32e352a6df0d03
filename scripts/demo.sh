#!/usr/bin/env bash
# Installs what is missing, builds, starts a local stand-in service and asks
# it for the leaderboard, as a user would ask the real service.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
urlfile=$(mktemp)
build/mirkel-demo-service >"$urlfile" &
pid=$!
trap 'kill $pid 2>/dev/null || true; rm -f "$urlfile"' EXIT
for _ in $(seq 200); do
  [ -s "$urlfile" ] && break
  sleep 0.05
done
base=$(head -n 1 "$urlfile")
echo "+ build/mirkel -base $base leaderboard" >&2
build/mirkel -base "$base" leaderboard
