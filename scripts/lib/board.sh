# Sourced by the scripts that drive a local board.
#
#   start_board PROGRAM FOLDER
#
# starts PROGRAM (build/mirkel-board) on a free loopback port with its
# database in FOLDER, waits (at most 10 s) for the lines it prints at
# start, and sets board_pid, base, owner_id and owner_token.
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
