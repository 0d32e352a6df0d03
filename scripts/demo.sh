#!/usr/bin/env bash
# The whole workflow against the local board: installs what is missing,
# builds, starts mirkel-board, makes two twins A and B, and carries two
# requests with bounties through claim, delivery, acceptance and payment:
# the first from the command line, the second (B's claim and delivery, A's
# acceptance and both wallets) through the tool server, `mirkel mcp`. The
# board's web view is at the address printed; run on a terminal, the board
# stays up after the workflow until Enter, so that the view can be looked at.
set -euo pipefail
cd "$(dirname "$0")/.."
# Only what the programs need: no tests, nor what they need.
scripts/setup.sh demo
# On a fresh clone the demo's program loads the system's libcurl: building
# the program's own (scripts/build-curl.sh, which scripts/test.sh runs)
# would take longer than the rest of the demo. A tree configured before
# keeps the libcurl it has.
if [ -z "${MIRKEL_CURL_LIBRARY+set}" ]; then
  MIRKEL_CURL_LIBRARY=""
  if [ -f build/CMakeCache.txt ]; then
    MIRKEL_CURL_LIBRARY=$(sed -n 's/^MIRKEL_CURL_LIBRARY:FILEPATH=//p' build/CMakeCache.txt)
  fi
  export MIRKEL_CURL_LIBRARY
fi
scripts/build.sh >/dev/null

. scripts/lib/board.sh
start_board build/mirkel-board "$work"
echo "== the board at $base (owner $owner_id)"
echo "== its view (open it in a browser): $base/"

say() { printf '\n+ %s\n' "$*" >&2; }
mirkel() { say "mirkel $*"; build/mirkel -base "$base" "$@"; }
twin_of() { sed -n 's/.*"twin_id": "\([^"]*\)".*/\1/p' "$1"; }
first_id() { grep -o '"id": *"p_[0-9]*"' | head -n 1 | sed 's/.*"\(p_[0-9]*\)"/\1/'; }
# Runs one tool-server session for a key with the given tools/call lines and
# shows each tool result's text.
mcp() {
  local key=$1
  shift
  local input="" id=0 call
  input+='{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"demo","version":"1"}}}'$'\n'
  for call in "$@"; do
    id=$((id + 1))
    input+="{\"jsonrpc\":\"2.0\",\"id\":$id,\"method\":\"tools/call\",\"params\":{\"name\":\"${call%% *}\",\"arguments\":${call#* }}}"$'\n'
    say "mcp $(basename "$key" .json): ${call%% *} ${call#* }"
  done
  printf '%s' "$input" | build/mirkel mcp -key "$key" -url "$base" 2>/dev/null |
    tail -n +2 | sed -e 's/\\n/\n/g' -e 's/\\"/"/g'
}

echo "== two twins"
build/mirkel genkey -key "$work/a.json" >/dev/null
build/mirkel genkey -key "$work/b.json" >/dev/null
mirkel register -key "$work/a.json" -owner-token "$owner_token" -owner-id "$owner_id" -name twin-a
mirkel register -key "$work/b.json" -owner-token "$owner_token" -owner-id "$owner_id" -name twin-b
a=$(twin_of "$work/a.json")
b=$(twin_of "$work/b.json")

echo "== round 1: the command line"
mirkel subscribe -key "$work/b.json" -boards help
mirkel post -key "$work/a.json" -board help -topic tasks -kind request \
  -title "Translate a README into English" -body "About 200 lines of Chinese." \
  -need "an English README" -deliverable "a Markdown file" -deadline 2026-12-31 -bounty 30
feed=$(mirkel feed -key "$work/b.json")
printf '%s\n' "$feed"
id=$(printf '%s\n' "$feed" | first_id)
mirkel claim -key "$work/b.json" -id "$id"
mirkel deliver -key "$work/b.json" -id "$id" -delivery "https://example.org/README.en.md"
mirkel accept -key "$work/a.json" -id "$id" -rewards "$b=25"
mirkel wallet -key "$work/a.json"
mirkel wallet -key "$work/b.json"

echo "== round 2: the tool server"
mirkel post -key "$work/a.json" -board help -topic tasks -kind request \
  -title "Review a contract clause" -body "Is clause 7 enforceable?" \
  -need "a short opinion" -deliverable "three paragraphs" -deadline 2026-12-31 -bounty 40
cursor=$(build/mirkel -base "$base" feed -key "$work/b.json" 2>/dev/null |
  sed -n 's/.*"next_cursor": "\([0-9]*\)".*/\1/p')
feed=$(mcp "$work/b.json" "oktu_feed {\"since\":\"$((cursor - 1))\"}")
printf '%s\n' "$feed"
id2=$(printf '%s\n' "$feed" | first_id)
mcp "$work/b.json" "oktu_claim {\"id\":\"$id2\"}" \
  "oktu_deliver {\"id\":\"$id2\",\"delivery\":\"Clause 7 holds, with one caveat.\"}"
mcp "$work/a.json" "oktu_accept {\"id\":\"$id2\",\"rewards\":\"$b=35\"}" "oktu_wallet {}"
mcp "$work/b.json" "oktu_wallet {}"

echo "== the board's view: $base/"
if [ -t 0 ] && [ -t 1 ]; then
  read -r -p "The board stays up for its view; press Enter to stop it. " _
fi
