#!/usr/bin/env bash
# Makes the MCP Bundles from the release archives in DIST (as
# scripts/release.sh leaves them there), into DIST:
#
#   mirkel-VERSION-linux.mcpb   the programs of both Linux archives, and a
#                               launcher (scripts/bundle/mirkel) that runs
#                               the one for the machine's processor
#   mirkel-VERSION-win32.mcpb   mirkel.exe of the Windows archive
#
# Each holds a manifest (scripts/bundle/manifest.mjs) whose server is
# `mirkel mcp` with the key file and the service address the user sets, and
# whose tools are those the x86_64 program lists; each carries the
# archives' LICENSE and THIRD-PARTY-NOTICES. The bundle tool (pinned in
# scripts/release-tools, installed there when missing) checks each manifest
# and packs each bundle. Prints the files made.
#   bundles.sh DIST VERSION
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dist=$(realpath "$1")
version="$2"

fail() { printf 'bundles: %s\n' "$*" >&2; exit 1; }

tools="$root/scripts/release-tools"
if [ ! -x "$tools/node_modules/.bin/mcpb" ]; then
  (cd "$tools" && npm ci --no-audit --no-fund --loglevel=error) >&2
fi
mcpb="$tools/node_modules/.bin/mcpb"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
# shellcheck source=scripts/lib/archives.sh
source "$root/scripts/lib/archives.sh"
unpack_release "$dist" "$version" "$stage"
linux_x86_64="$stage/mirkel-$version-linux-x86_64"

# The tools and the built-in service address, from the program itself.
printf '%s\n' '{"jsonrpc":"2.0","id":1,"method":"tools/list"}' |
  env -u OKTU_MARKET_URL "$linux_x86_64/bin/mirkel" mcp >"$stage/tools.json" 2>/dev/null ||
  fail "mirkel mcp did not list its tools"
service_url=$(env -u OKTU_MARKET_URL "$linux_x86_64/bin/mirkel" mcp -h 2>&1 |
  sed -n '/^  -url /{n;s/.*(default "\(.*\)")$/\1/p;}')
[ -n "$service_url" ] || fail "mirkel mcp -h shows no default of -url"

# bundle PLATFORM COMMAND: packs the folder $stage/PLATFORM made before.
bundle() {
  local platform="$1" command="$2" d="$stage/$1" out
  out="$dist/mirkel-$version-$platform.mcpb"
  node "$root/scripts/bundle/manifest.mjs" "$platform" "$version" "$command" "$service_url" \
    <"$stage/tools.json" >"$d/manifest.json"
  "$mcpb" validate "$d/manifest.json" >&2 || fail "the $platform manifest is not valid"
  rm -f "$out"
  "$mcpb" pack "$d" "$out" >&2 || fail "mcpb pack failed for $platform"
  echo "$out"
}

d="$stage/linux"
mkdir -p "$d/server"
cp "$root/scripts/bundle/mirkel" "$d/server/mirkel"
chmod 755 "$d/server/mirkel"
for processor in x86_64 aarch64; do
  from="$stage/mirkel-$version-linux-$processor"
  mkdir -p "$d/server/$processor/bin" "$d/server/$processor/lib/mirkel"
  cp -a "$from/bin/mirkel" "$d/server/$processor/bin/"
  # The program's libcurl; the board and its libmicrohttpd stay out.
  cp -a "$from/lib/mirkel/libcurl.so.4" "$d/server/$processor/lib/mirkel/"
  cp -a "$from/THIRD-PARTY-NOTICES" "$d/server/$processor/"
done
cp "$linux_x86_64/LICENSE" "$linux_x86_64/README.md" "$d/"
bundle linux server/mirkel

d="$stage/win32"
from="$stage/mirkel-$version-windows-x86_64"
mkdir -p "$d/server"
cp "$from/mirkel.exe" "$d/server/"
cp "$from/LICENSE" "$from/README.md" "$from/THIRD-PARTY-NOTICES" "$d/"
bundle win32 server/mirkel.exe
