#!/usr/bin/env bash
# Unpacks an MCP Bundle with the bundle tool (scripts/release-tools), as a
# host installs it, and starts its server as the manifest says, with the
# user's settings unset and set (tests/package/bundle_run.mjs): each lists
# the manifest's sixteen tools, the first starts without a key, the second
# with the key file set and searches a local board at the address set. The
# Linux bundle's launcher runs the x86_64 program here; its aarch64 program
# is run under qemu for a tools/list. The Windows bundle's program runs
# under Wine (scripts/wine-run.sh).
#   bundle_test.sh mirkel-VERSION-PLATFORM.mcpb LINUX-MIRKEL-BOARD
set -uo pipefail
bundle=$(realpath "$1")
board_program=$(realpath "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)
name=$(basename "$bundle" .mcpb)

fail() { echo "FAIL: $name: $*"; exit 1; }

mcpb_package="$root/scripts/release-tools/node_modules/@anthropic-ai/mcpb"
[ -x "$root/scripts/release-tools/node_modules/.bin/mcpb" ] ||
  fail "no bundle tool in scripts/release-tools (npm ci there)"

# shellcheck source=scripts/lib/board.sh
source "$root/scripts/lib/board.sh"
mkdir -p "$work/board" "$work/unpacked"
start_board "$board_program" "$work/board" || fail "the board did not start"

echo "== $name: mcpb unpack"
"$root/scripts/release-tools/node_modules/.bin/mcpb" unpack "$bundle" "$work/unpacked" \
  >"$work/out" 2>&1 || fail "mcpb unpack failed: $(cat "$work/out")"
dir="$work/unpacked"
[ -f "$dir/manifest.json" ] || fail "no manifest.json in it"
for f in LICENSE THIRD-PARTY-NOTICES; do
  [ -n "$(find "$dir" -name "$f" -print -quit)" ] || fail "no $f in it"
done

runner=()
folder="$dir"
key="$work/me.json"
case $name in
  *-linux)
    program="$dir/server/mirkel"
    ;;
  *-win32)
    program="$dir/server/mirkel.exe"
    runner=("$root/scripts/wine-run.sh")
    folder="Z:${dir//\//\\}"
    key="Z:${key//\//\\}"
    ;;
  *) fail "not a bundle's name" ;;
esac
if [ ${#runner[@]} -eq 0 ]; then
  [ -x "$program" ] || fail "its server program is not executable once unpacked"
else
  [ -f "$program" ] || fail "it has no server program"
fi
"${runner[@]}" "$program" genkey -key "$key" >/dev/null 2>"$work/err" ||
  fail "genkey failed: $(cat "$work/err")"

echo "== $name: the manifest's server, resolved by the bundle tool"
node "$root/tests/package/bundle_run.mjs" "$mcpb_package/dist/index.js" "$folder" "$key" "$base" \
  "${runner[@]}" || fail "its server did not run as the manifest says"

if [ "$name" != "${name%-linux}" ]; then
  echo "== $name: server/aarch64/bin/mirkel under qemu, tools/list"
  printf '%s\n' '{"jsonrpc":"2.0","id":1,"method":"tools/list"}' |
    "$root/scripts/qemu-run.sh" "$dir/server/aarch64/bin/mirkel" mcp >"$work/out" 2>"$work/err" ||
    fail "the aarch64 program failed: $(cat "$work/err")"
  [ "$(grep -o '"name":"oktu_[a-z_]*"' "$work/out" | wc -l)" = 16 ] ||
    fail "the aarch64 program did not list sixteen tools: $(head -c 300 "$work/out")"
fi
echo "ok: $name"
