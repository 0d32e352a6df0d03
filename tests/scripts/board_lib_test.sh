#!/usr/bin/env bash
# scripts/lib/board.sh as the scripts and tests use it: start_board reads
# the address and the owner's line of a real board, started through the
# runner named; it fails at once, not after its 10 s, when the program ends
# without an address. At the script's exit the board is stopped, then the
# script's at_exit runs (once, even when it fails), then `work` goes, and
# the script's own exit status stands.
#   board_lib_test.sh SOURCE_FOLDER MIRKEL-BOARD
set -uo pipefail
lib="$1/scripts/lib/board.sh"
board=$(realpath "$2")
fail() { echo "FAIL: $*"; exit 1; }
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT

cat >"$t/runner" <<'EOF'
#!/usr/bin/env bash
printf '%s\n' "$@" >"$(dirname "$0")/runner-args"
exec "$@"
EOF
cat >"$t/no-address" <<'EOF'
#!/usr/bin/env bash
echo "cannot listen" >&2
exit 1
EOF
chmod +x "$t/runner" "$t/no-address"

echo "== a board through a runner, and the script's exit"
cat >"$t/script" <<'EOF'
set -euo pipefail
source "$1"
notes="$2"
at_exit() {
  echo at_exit >>"$notes/at_exit"
  kill -0 "$pid" 2>/dev/null && echo "the board still runs" >>"$notes/at_exit"
  [ -d "$work" ] || echo "work is gone" >>"$notes/at_exit"
  false
}
start_board "$3" "$work" "$notes/runner"
pid=$board_pid
echo "$pid $work $base $owner_id $owner_token" >"$notes/started"
exit 3
EOF
timeout 30 bash "$t/script" "$lib" "$t" "$board"
status=$?
[ "$status" -eq 3 ] || fail "the script exited with $status, not its own 3"
read -r pid work base owner_id owner_token <"$t/started" || fail "start_board set nothing"
case $base in http://127.0.0.1:[1-9]*) ;; *) fail "base is '$base'" ;; esac
[ -n "$owner_id" ] && [ -n "$owner_token" ] || fail "no owner_id or owner_token"
printf '%s\n' "$board" -listen 127.0.0.1:0 -db "$work/board.db" | diff - "$t/runner-args" ||
  fail "the runner was not given the board and its arguments"
[ "$(cat "$t/at_exit")" = at_exit ] || fail "at_exit: $(cat "$t/at_exit")"
kill -0 "$pid" 2>/dev/null && fail "the board still runs after the script"
[ -e "$work" ] && fail "work is still there"

echo "== a program that ends without an address"
cat >"$t/script" <<'EOF'
source "$1"
SECONDS=0
if start_board "$2" "$work"; then echo started; else echo "not started"; fi
echo "$SECONDS s: $(cat "$work/owner")"
EOF
out=$(timeout 30 bash "$t/script" "$lib" "$t/no-address")
first=$(head -n 1 <<<"$out")
[ "$first" = "not started" ] || fail "start_board: $first"
case $(tail -n 1 <<<"$out") in
  [0-4]" s: cannot listen") ;;
  *) fail "start_board waited or lost what the program said: $(tail -n 1 <<<"$out")" ;;
esac
echo ok
