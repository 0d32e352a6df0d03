#!/usr/bin/env bash
# Installs the .deb (with apt), runs the installed program (and mirkel-board, when the
# package has it) from /usr/bin against a local service, removes the package
# and checks that its files are gone. Needs root: exits 77 (skipped) without.
# Given the build tree the package was made from, first checks that its
# programs are that tree's, the ones the tests ran, stripped.
#   install_test.sh <mirkel_VERSION_ARCH.deb> [BUILD_TREE]
set -uo pipefail
deb=$1
tree=${2:-}
here=$(cd "$(dirname "$0")" && pwd)

skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root (CI runs as root)"
command -v dpkg >/dev/null || skip "no dpkg: not a Debian system"
[ -f "$deb" ] || fail "no package at $deb (scripts/package.sh makes it)"
if dpkg-query -W -f='${Status}' mirkel 2>/dev/null | grep -q 'ok installed'; then
  skip "mirkel is installed on this machine already: the test would replace and remove it"
fi

# Through apt, which waits for the package database when another install
# holds it (a build script's, the system's own) instead of failing at once
# as dpkg does. The package's dependencies are installed already.
apt_quiet() { apt-get -o DPkg::Lock::Timeout=600 -y -qq "$@" </dev/null; }
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")

# shellcheck source=scripts/lib/board.sh
source "$here/../../scripts/lib/board.sh"
at_exit() { apt_quiet remove mirkel >/dev/null 2>&1; }

if [ -n "$tree" ]; then
  echo "== the package's programs are the tree's"
  mkdir "$work/deb"
  dpkg-deb -x "$deb" "$work/deb" || fail "dpkg-deb -x"
  for program in mirkel mirkel-board; do
    [ -e "$work/deb/usr/bin/$program" ] || [ "$program" = mirkel-board ] || fail "no usr/bin/$program"
    [ -e "$work/deb/usr/bin/$program" ] || continue
    strip -o "$work/tree-$program" "$tree/$program" || fail "strip $tree/$program"
    strip -o "$work/deb-$program" "$work/deb/usr/bin/$program" || fail "strip usr/bin/$program"
    cmp "$work/tree-$program" "$work/deb-$program" ||
      fail "usr/bin/$program is not $tree/$program stripped"
  done
fi

echo "== install $(basename "$deb")"
apt_quiet install "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "install"; }
installed=(/usr/bin/mirkel /usr/share/man/man1/mirkel.1.gz
  /usr/share/bash-completion/completions/mirkel /usr/share/doc/mirkel/README.md
  /usr/share/doc/mirkel/docs/board.md /usr/share/doc/mirkel/copyright)
# The board comes with its own libmicrohttpd.
own_mhd=/usr/lib/mirkel/libmicrohttpd.so.12
[ -x /usr/bin/mirkel-board ] &&
  installed+=(/usr/bin/mirkel-board /usr/share/man/man1/mirkel-board.1.gz "$own_mhd")
# The package carries the program's own libcurl when the build had it.
own_curl=/usr/lib/mirkel/libcurl.so.4
dpkg-deb -c "$deb" >"$work/contents"
grep -q " \./usr/lib/mirkel/libcurl\.so\.4$" "$work/contents" && installed+=("$own_curl")
for f in "${installed[@]}"; do
  [ -e "$f" ] || fail "$f not installed"
done

echo "== the package's metadata"
version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',' '\n' <<<"$depends" | sed -E 's/^ *([^ (|]+).*/\1/' | sort)
dups=$(uniq -d <<<"$names")
[ -z "$dups" ] || fail "Depends names $dups more than once: $depends"
grep -qx 'libmicrohttpd[0-9]*' <<<"$names" && fail "Depends names Debian's libmicrohttpd: $depends"
head -n 1 /usr/share/doc/mirkel/copyright |
  grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
  fail "the copyright file is not machine-readable"
grep -qx "License: Apache-2.0" /usr/share/doc/mirkel/copyright || fail "the copyright file names no Apache-2.0"
if grep -q " \./usr/lib/mirkel/libcurl\.so\.4$" "$work/contents"; then
  grep -qx "Files: usr/lib/mirkel/libcurl.so.4" /usr/share/doc/mirkel/copyright ||
    fail "the copyright file does not cover the program's libcurl"
fi
if [ -x /usr/bin/mirkel-board ]; then
  grep -qx "Files: usr/lib/mirkel/libmicrohttpd.so.12" /usr/share/doc/mirkel/copyright ||
    fail "the copyright file does not cover the board's libmicrohttpd"
fi

echo "== mirkel version"
out=$(/usr/bin/mirkel version) || fail "mirkel version failed"
case $out in
  "mirkel $version (linux/"*")") ;;
  *) fail "mirkel version printed '$out', not the package's $version" ;;
esac

echo "== mirkel -h"
/usr/bin/mirkel -h >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] || fail "mirkel -h exited with $status"
[ -s "$work/out" ] && fail "mirkel -h wrote on standard output"
head -n 1 "$work/err" | grep -qx "Usage of /usr/bin/mirkel:" || fail "no usage on standard error"

# The local service: the board when the package has it, else a stand-in.
if [ -x /usr/bin/mirkel-board ]; then
  echo "== mirkel-board"
  LD_DEBUG=libs /usr/bin/mirkel-board -h >/dev/null 2>"$work/trace"
  loaded=$(sed -n 's/.*calling init: \(.*\/libmicrohttpd\.so\.12\)$/\1/p' "$work/trace")
  [ -n "$loaded" ] && [ "$(realpath "$loaded")" = "$own_mhd" ] ||
    fail "mirkel-board loaded ${loaded:-no libmicrohttpd}, not $own_mhd"
  start_board /usr/bin/mirkel-board "$work"
else
  echo "== stand-in service"
  # Stopped as the board would be.
  python3 "$here/stub_service.py" "$work/port" &
  board_pid=$!
  for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
  base="http://127.0.0.1:$(cat "$work/port" 2>/dev/null)"
fi
case $base in http://127.0.0.1:[0-9]*) ;; *) fail "the local service did not start" ;; esac

# The first request loads libcurl: a missing run-time dependency fails here.
echo "== mirkel leaderboard"
/usr/bin/mirkel -base "$base" leaderboard >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] || { cat "$work/err"; fail "leaderboard exited with $status"; }
grep -qx "HTTP 200" "$work/err" || fail "leaderboard: no HTTP 200 on standard error"
head -c 1 "$work/out" | grep -q "{" || fail "leaderboard: no JSON answer"
if [ -e "$own_curl" ]; then
  LD_DEBUG=files /usr/bin/mirkel -base "$base" leaderboard 2>"$work/trace" >/dev/null
  grep -q "file=$own_curl .*generating link map" "$work/trace" || fail "leaderboard did not load $own_curl"
fi

echo "== mirkel genkey"
/usr/bin/mirkel genkey -key "$work/me.json" >"$work/out" 2>"$work/err" || fail "genkey"
grep -q '"priv_hex"' "$work/me.json" || fail "genkey wrote no key"

echo "== mirkel mcp"
printf '%s\n' '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"oktu_directory","arguments":{}}}' |
  /usr/bin/mirkel mcp -url "$base" >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] || fail "mcp exited with $status"
grep -q '"id":1' "$work/out" || fail "mcp: no answer to the call"
grep -q '"isError":true' "$work/out" && fail "mcp: the call failed: $(cat "$work/out")"
grep -vq '^{.*"jsonrpc":"2.0".*}$' "$work/out" && fail "mcp wrote something else than JSON-RPC lines"

echo "== remove mirkel"
stop_board
apt_quiet remove mirkel >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "remove"; }
for f in "${installed[@]}"; do
  [ -e "$f" ] && fail "$f still there after the package was removed"
done
echo "ok"
