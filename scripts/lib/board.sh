# Sourced by the scripts and tests that drive a local board. Sourcing it
# makes the folder `work`, removed, with the board stopped, when the script
# exits; a script with more to undo at its exit defines at_exit, which runs
# once the board has stopped and before `work` is removed.
#
#   start_board PROGRAM FOLDER [RUNNER...]
#
# starts PROGRAM (build/mirkel-board) on a free loopback port with its
# database in FOLDER, through the command RUNNER when one is given
# (scripts/qemu-run.sh), waits (at most 10 s, less when the board ends) for
# the lines it prints at start, and sets board_pid, base, owner_id and
# owner_token. It fails when the board gave no loopback address; what the
# board said is in FOLDER/owner then. stop_board stops it and waits for it.
work=$(mktemp -d)
board_pid=""

stop_board() {
  if [ -n "$board_pid" ]; then
    kill "$board_pid" 2>/dev/null || true
    wait "$board_pid" 2>/dev/null || true
    board_pid=""
  fi
}

# The script's own shell only: a child forked for the board that is told to
# stop before it has become the board runs no part of this.
leave_board() {
  [ "$BASHPID" = "$$" ] || return 0
  stop_board
  if declare -F at_exit >/dev/null; then at_exit || true; fi
  rm -rf "$work"
}
trap leave_board EXIT

start_board() {
  local program="$1" folder="$2"
  shift 2
  "$@" "$program" -listen 127.0.0.1:0 -db "$folder/board.db" >"$folder/url" 2>"$folder/owner" &
  board_pid=$!
  for _ in $(seq 200); do
    [ -s "$folder/url" ] && grep -q owner_token "$folder/owner" && break
    kill -0 "$board_pid" 2>/dev/null || break
    sleep 0.05
  done
  base=$(head -n 1 "$folder/url")
  owner_id=$(sed -n 's/^owner_id=\([^ ]*\) .*/\1/p' "$folder/owner")
  owner_token=$(sed -n 's/.* owner_token=\(.*\)$/\1/p' "$folder/owner")
  case $base in http://127.0.0.1:[0-9]*) ;; *) return 1 ;; esac
}
