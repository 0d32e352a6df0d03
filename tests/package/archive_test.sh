#!/usr/bin/env bash
# Unpacks a release archive in an empty folder and runs what it holds from
# there, as someone who downloaded it would: `mirkel -h`, `mirkel version`,
# and `mirkel leaderboard` against a local board. The Linux archives' own
# mirkel-board is that board, loading the libmicrohttpd beside it, and their
# mirkel must load the libcurl beside it; the arm64 programs run under qemu
# (scripts/qemu-run.sh), the Windows program under Wine (scripts/wine-run.sh)
# against the board named. Given
# the build tree the archive was made from, it first checks that the
# archive's programs are that tree's (the Linux ones stripped): the programs
# its tests ran, and the tree's portable/mirkel-board.
#   archive_test.sh mirkel-VERSION-linux-ARCH.tar.gz [BUILD_TREE]
#   archive_test.sh mirkel-VERSION-windows-x86_64.zip LINUX-MIRKEL-BOARD [BUILD_TREE]
set -uo pipefail
archive=$(realpath "$1")
board_program=""
case $archive in
  *.zip)
    board_program=${2:+$(realpath "$2")}
    tree=${3:+$(realpath "$3")}
    ;;
  *) tree=${2:+$(realpath "$2")} ;;
esac
root=$(cd "$(dirname "$0")/../.." && pwd)

fail() { echo "FAIL: $(basename "$archive"): $*"; exit 1; }

name=$(basename "$archive")
name=${name%.tar.gz}
name=${name%.zip}
# mirkel-0.2.0-linux-x86_64 -> version 0.2.0, system linux, processor x86_64
IFS=- read -r _ version system processor <<<"$name"
run=()
case "$system/$processor" in
  linux/x86_64) ;;
  linux/aarch64) run=("$root/scripts/qemu-run.sh") ;;
  windows/x86_64) run=("$root/scripts/wine-run.sh") ;;
  *) fail "not a release archive's name" ;;
esac

# shellcheck source=scripts/lib/board.sh
source "$root/scripts/lib/board.sh"
# shellcheck source=scripts/lib/archives.sh
source "$root/scripts/lib/archives.sh"
mkdir "$work/unpacked" "$work/elsewhere" "$work/board"

unpack_archive "$archive" "$work/unpacked" || fail "it could not be unpacked"
[ "$(ls "$work/unpacked")" = "$name" ] || fail "it does not hold the one folder $name"
dir="$work/unpacked/$name"

expected=(LICENSE README.md docs/board.md THIRD-PARTY-NOTICES)
if [ "$system" = windows ]; then
  expected+=(mirkel.exe)
  mirkel="$dir/mirkel.exe"
  [ -x "$board_program" ] || fail "the Windows program needs a board program to run against"
else
  expected+=(bin/mirkel bin/mirkel-board lib/mirkel/libcurl.so.4 lib/mirkel/libmicrohttpd.so.12
    share/man/man1/mirkel.1.gz share/bash-completion/completions/mirkel)
  mirkel="$dir/bin/mirkel"
  board_program="$dir/bin/mirkel-board"
fi
for f in "${expected[@]}"; do
  [ -e "$dir/$f" ] || fail "no $f in it"
done
grep -q "Apache License" "$dir/LICENSE" || fail "LICENSE is not the Apache License"

# same_program SHIPPED BUILT [STRIP]: SHIPPED is BUILT (stripped by STRIP).
same_program() {
  local shipped="$1" built="$2" strip="${3:-}"
  if [ -n "$strip" ]; then
    "$strip" -o "$work/built" "$built" || fail "$strip $built"
    "$strip" -o "$work/shipped" "$shipped" || fail "$strip $shipped"
    cmp "$work/built" "$work/shipped" || fail "$shipped is not $built stripped"
  else
    cmp "$built" "$shipped" || fail "$shipped is not $built"
  fi
}
if [ -n "$tree" ]; then
  echo "== $name: its programs are $tree's"
  case "$system/$processor" in
    linux/x86_64) strip=strip ;;
    linux/aarch64) strip=aarch64-linux-gnu-strip ;;
  esac
  if [ "$system" = windows ]; then
    same_program "$dir/mirkel.exe" "$tree/mirkel.exe"
  else
    same_program "$dir/bin/mirkel" "$tree/mirkel" "$strip"
    same_program "$dir/bin/mirkel-board" "$tree/portable/mirkel-board" "$strip"
  fi
fi

# Run from another folder, so that nothing is found by the working folder.
cd "$work/elsewhere"

echo "== $name: mirkel -h"
"${run[@]}" "$mirkel" -h >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] || fail "mirkel -h exited with $status: $(head -n 3 "$work/err")"
[ -s "$work/out" ] && fail "mirkel -h wrote on standard output"
head -n 1 "$work/err" | grep -q "^Usage of " || fail "mirkel -h showed no usage"

echo "== $name: mirkel version"
"${run[@]}" "$mirkel" version >"$work/out" 2>"$work/err" || fail "mirkel version failed"
[ "$(cat "$work/out")" = "mirkel $version ($system/$processor)" ] ||
  fail "mirkel version printed '$(cat "$work/out")'"

echo "== $name: mirkel-board"
board_run=("${run[@]}")
[ "$system" = windows ] && board_run=()
start_board "$board_program" "$work/board" "${board_run[@]}" ||
  fail "the board did not start: $(cat "$work/board/owner")"

echo "== $name: mirkel leaderboard"
"${run[@]}" "$mirkel" -base "$base" leaderboard >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] || fail "leaderboard exited with $status: $(cat "$work/err")"
tr -d '\r' <"$work/err" | grep -qx "HTTP 200" || fail "leaderboard: no HTTP 200 on standard error"
head -c 1 "$work/out" | grep -q "{" || fail "leaderboard: no JSON answer"

if [ "$system" = linux ]; then
  # The board loads the archive's own libmicrohttpd, named as needed and
  # found through its RUNPATH, not the system's.
  own_mhd=$(realpath "$dir/lib/mirkel/libmicrohttpd.so.12")
  LD_DEBUG=libs "${run[@]}" "$board_program" -h >/dev/null 2>"$work/trace"
  loaded=$(sed -n 's/.*calling init: \(.*\/libmicrohttpd\.so\.12\)$/\1/p' "$work/trace")
  [ -n "$loaded" ] && [ "$(realpath "$loaded")" = "$own_mhd" ] ||
    fail "mirkel-board loaded ${loaded:-no libmicrohttpd}, not $own_mhd"
  readelf -d "$board_program" | grep -q '(NEEDED).*\[libmicrohttpd\.so\.12\]' ||
    fail "mirkel-board does not name libmicrohttpd.so.12 as needed"
  readelf -d "$board_program" | grep -q '(RUNPATH).*\[\$ORIGIN/\.\./lib/mirkel[]:]' ||
    fail "mirkel-board has no RUNPATH \$ORIGIN/../lib/mirkel"
  # The first request loaded the archive's own libcurl, not the system's.
  own_curl=$(realpath "$dir/lib/mirkel/libcurl.so.4")
  LD_DEBUG=files "${run[@]}" "$mirkel" -base "$base" leaderboard >/dev/null 2>"$work/trace"
  grep -q "file=$own_curl .*generating link map" "$work/trace" ||
    fail "leaderboard did not load $own_curl"
fi
echo "ok: $name"
