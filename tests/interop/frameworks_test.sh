#!/usr/bin/env bash
# The agent frameworks' MCP clients (frameworks.mjs) against `mirkel mcp`
# and a local board, with a key registered there. The clients come from
# tests/interop (npm ci there, as scripts/setup.sh does); without them the
# test is skipped, and fails in CI.
#   frameworks_test.sh MIRKEL MIRKEL-BOARD
set -uo pipefail
mirkel=$(realpath "$1")
board_program=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)

fail() { echo "FAIL: $*"; exit 1; }

for package in @openai/agents-core @langchain/mcp-adapters @ai-sdk/mcp @genkit-ai/mcp; do
  if ! command -v node >/dev/null 2>&1 || [ ! -d "$here/node_modules/$package" ]; then
    reason="no node or no $package in $here/node_modules (npm ci there)"
    [ "${CI:-}" = true ] && fail "$reason"
    echo "skipped: $reason"
    exit 77
  fi
done

# shellcheck source=scripts/lib/board.sh
source "$here/../../scripts/lib/board.sh"
mkdir -p "$work/home" "$work/board"
start_board "$board_program" "$work/board"
case $base in http://127.0.0.1:[0-9]*) ;; *) fail "the board did not start" ;; esac
"$mirkel" genkey -key "$work/me.json" >/dev/null 2>&1 || fail "genkey failed"
"$mirkel" -base "$base" register -key "$work/me.json" -owner-token "$owner_token" -owner-id "$owner_id" \
  -name frameworks >"$work/out" 2>&1 || fail "register: $(cat "$work/out")"

# The frameworks read settings of their own from the environment (tracing
# among them): give them none but an empty home and the path.
env -i PATH="$PATH" HOME="$work/home" OPENAI_AGENTS_DISABLE_TRACING=1 \
  timeout 120 node "$here/frameworks.mjs" "$mirkel" "$base" "$work/me.json"
