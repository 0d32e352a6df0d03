#!/usr/bin/env bash
# The program's first request loads the libcurl built for it from the build
# tree's lib/mirkel, not the system's, and that library brings in OpenSSL
# and nothing else.
#   curl_library_test.sh <path of mirkel> [EMULATOR...]
# A program built for another processor runs through the emulator given
# (scripts/qemu-run.sh for arm64).
set -uo pipefail
exe=$1
shift
own="$(cd "$(dirname "$exe")" && pwd -P)/lib/mirkel/libcurl.so.4"
fail() { echo "FAIL: $*"; exit 1; }

[ -f "$own" ] || fail "no $own: the build was configured without MIRKEL_CURL_LIBRARY"
# Nothing listens on the discard port: the request fails after the load.
trace=$(LD_DEBUG=files "$@" "$exe" -base http://127.0.0.1:9 leaderboard 2>&1 >/dev/null)
grep -q "file=$own .*generating link map" <<<"$trace" || {
  grep "file=" <<<"$trace"
  fail "the first request did not load $own"
}
# Every library the load maps, after the program's own.
loaded=$(sed -n '/dynamically loaded by/,$s#.*file=\([^ ]*\) \[0\];  generating link map.*#\1#p' <<<"$trace" |
  xargs -n 1 basename | sort | tr '\n' ' ')
[ "$loaded" = "libcrypto.so.3 libcurl.so.4 libssl.so.3 " ] || fail "the first request loaded: $loaded"
echo "ok: $own, loading $loaded"
