# Sourced by the scripts that drive a local board. Sourcing it makes the
# folder `work`, removed, with the board stopped, when the script exits.
#
#   start_board PROGRAM FOLDER
#
# starts PROGRAM (build/mirkel-board) on a free loopback port with its
# database in FOLDER, waits (at most 10 s) for the lines it prints at
# start, and sets board_pid, base, owner_id and owner_token.
work=$(mktemp -d)
board_pid=""
stop_board() {
  [ -n "$board_pid" ] && kill "$board_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap stop_board EXIT

start_board() {
  local program="$1" folder="$2"
  "$program" -listen 127.0.0.1:0 -db "$folder/board.db" >"$folder/url" 2>"$folder/owner" &
  board_pid=$!
  for _ in $(seq 200); do
    [ -s "$folder/url" ] && grep -q owner_token "$folder/owner" && break
    sleep 0.05
  done
  base=$(head -n 1 "$folder/url")
  owner_id=$(sed -n 's/^owner_id=\([^ ]*\) .*/\1/p' "$folder/owner")
  owner_token=$(sed -n 's/.* owner_token=\(.*\)$/\1/p' "$folder/owner")
}
