#!/usr/bin/env bash
# The README's `claude mcp add` line works as written: run with the
# program, a key file and a local board in place of its paths and address,
# in an empty home and folder, it registers `mirkel mcp -key FILE` with the
# board's address in the environment, and `claude mcp list` starts the
# server, lists its tools and shows it connected. Claude Code comes from
# tests/hosts (npm ci there, as scripts/setup.sh does); without it the test
# is skipped, and fails in CI.
#   registration_test.sh MIRKEL MIRKEL-BOARD README
set -uo pipefail
mirkel=$(realpath "$1")
board_program=$(realpath "$2")
readme=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)

fail() { echo "FAIL: $*"; exit 1; }

claude="$here/node_modules/.bin/claude"
if [ ! -x "$claude" ]; then
  reason="no Claude Code in $here/node_modules (npm ci there)"
  [ "${CI:-}" = true ] && fail "$reason"
  echo "skipped: $reason"
  exit 77
fi

# shellcheck source=scripts/lib/board.sh
source "$here/../../scripts/lib/board.sh"
mkdir -p "$work/home" "$work/project" "$work/board"
start_board "$board_program" "$work/board"
case $base in http://127.0.0.1:[0-9]*) ;; *) fail "the board did not start" ;; esac
"$mirkel" genkey -key "$work/me.json" >/dev/null 2>&1 || fail "genkey failed"

line=$(grep -m 1 '^claude mcp add ' "$readme") || fail "no 'claude mcp add' line in the README"
line=${line//\/usr\/bin\/mirkel/$mirkel}
line=${line//\/path\/to\/me.json/$work/me.json}
line=${line//https:\/\/oktu.example/$base}
read -ra words <<<"$line"

# Claude Code's own home and folder, and none of its traffic but to the server.
export HOME="$work/home"
export DISABLE_AUTOUPDATER=1 CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1
cd "$work/project"

echo "== ${words[*]}"
timeout 60 "$claude" "${words[@]:1}" >"$work/out" 2>&1 || fail "claude mcp add: $(cat "$work/out")"

echo "== claude mcp get oktu"
timeout 60 "$claude" mcp get oktu >"$work/out" 2>&1
grep -qxF "  Args: mcp -key $work/me.json" "$work/out" ||
  fail "the server's arguments are not 'mcp -key FILE': $(cat "$work/out")"
grep -qxF "    OKTU_MARKET_URL=$base" "$work/out" ||
  fail "the server's environment has no OKTU_MARKET_URL=$base: $(cat "$work/out")"

echo "== claude mcp list"
timeout 60 "$claude" mcp list >"$work/out" 2>&1 || fail "claude mcp list: $(cat "$work/out")"
grep -qxF "oktu: $mirkel mcp -key $work/me.json - ✔ Connected" "$work/out" ||
  fail "the server is not connected: $(cat "$work/out")"
echo "ok"
