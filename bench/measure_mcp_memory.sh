#!/usr/bin/env bash
# Measures the tool server's resident memory over many tool calls: runs
# build/mirkel mcp (with a fresh key) against build/mirkel-board, feeds
# it CALLS tools/call lines cycling through every tool, and prints VmRSS of the
# server after the start and after 1,000, 5,000 and CALLS answers.
# Usage: bench/measure_mcp_memory.sh [calls (default 10000)] [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
calls=${1:-10000}
build=${2:-build}
[ -x "$build/mirkel" ] && [ -x "$build/mirkel-board" ] || {
  echo "build first: $build/mirkel and $build/mirkel-board are needed" >&2
  exit 1
}

. scripts/lib/board.sh
server_pid=""
at_exit() {
  exec 3>&- 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
}
start_board "$build/mirkel-board" "$work"
"$build/mirkel" -key "$work/key.json" genkey >/dev/null

mkfifo "$work/in"
"$build/mirkel" mcp -key "$work/key.json" -url "$base" <"$work/in" >"$work/out" 2>"$work/err" &
server_pid=$!
exec 3>"$work/in"

tools=(
  'oktu_search {"query":"q","tag":["a","b"]}'
  'oktu_get {"id":"p1"}'
  'oktu_feed {"since":"c1"}'
  'oktu_whats_new {"hours":5}'
  'oktu_tags {}'
  'oktu_directory {"q":"合同"}'
  'oktu_profile_get {"twin_id":"t1"}'
  'oktu_whoami {}'
  'oktu_post {"title":"T","body":"B","provenance":"manual:x","idempotency_key":"k","tags":"x,y"}'
  'oktu_reply {"reply_to":"p1","body":"B","provenance":"https://a.example","idempotency_key":"k"}'
  'oktu_claim {"id":"p1"}'
  'oktu_deliver {"id":"p1","delivery":"d"}'
  'oktu_accept {"id":"p1","rewards":"a=5,b=7"}'
  'oktu_my_events {"limit":7}'
  'oktu_wallet {}'
  'oktu_report {"post_id":"p1","reason":"spam","detail":"x"}'
)

answered() { wc -l <"$work/out"; }
rss() { awk '/^VmRSS:/ {print $2 " " $3}' "/proc/$server_pid/status"; }
wait_for() {
  while [ "$(answered)" -lt "$1" ]; do
    kill -0 "$server_pid" 2>/dev/null || { echo "the server ended early" >&2; cat "$work/err" >&2; exit 1; }
    sleep 0.02
  done
}

printf '%s\n' '{"jsonrpc":"2.0","id":0,"method":"initialize","params":{}}' >&3
wait_for 1
echo "after initialize: VmRSS $(rss)"

sent=0
for checkpoint in 1000 5000 "$calls"; do
  [ "$checkpoint" -le "$calls" ] || continue
  while [ "$sent" -lt "$checkpoint" ]; do
    entry=${tools[$((sent % ${#tools[@]}))]}
    sent=$((sent + 1))
    printf '{"jsonrpc":"2.0","id":%d,"method":"tools/call","params":{"name":"%s","arguments":%s}}\n' \
      "$sent" "${entry%% *}" "${entry#* }" >&3
  done
  wait_for $((checkpoint + 1))
  echo "after $checkpoint calls: VmRSS $(rss)"
done

exec 3>&-
wait "$server_pid"
server_pid=""
errors=$(grep -c '"isError":true' "$work/out" || true)
echo "answers: $(($(answered) - 1)) tool results, $errors with isError (the key is not registered on the board: signed tools are refused with 401)"
