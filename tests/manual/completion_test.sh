#!/usr/bin/env bash
# The generated bash completion, run as bash runs it on a TAB: each case is
# the words up to the cursor and the completions expected (in any order).
# Bash splits "-key=x" into the words "-key", "=" and "x"; the cases write
# them so.
#   completion_test.sh <mirkel.bash-completion>
set -u
# shellcheck source=/dev/null
source "$1" || exit 1
if [[ $(complete -p mirkel) != "complete -F _mirkel mirkel" ]]; then
  echo "FAIL: the file does not register _mirkel for mirkel"
  exit 1
fi

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
touch "$dir/me.json" "$dir/card.json"

cases=(
  "mirkel po|post"
  "mirkel post -ti|-title"
  "mirkel post --ti|--title"
  "mirkel wh|whats-new whoami"
  "mirkel -key me.json re|register reply report"
  "mirkel -key = me.json -base x d|deliver directory"
  "mirkel -|-base -key"
  "mirkel mcp -|-key -url"
  "mirkel leaderboard -|-base"
  "mirkel my-events -|-base -key -since"
  "mirkel accept -key x -r|-rewards"
  "mirkel post -title |"
  "mirkel post -title -ti|"
  "mirkel profile -retract -|-base -file -key -retract"
  "mirkel profile -retract = f|false"
  "mirkel nosuch -|"
  "mirkel -key $dir/m|$dir/me.json"
  "mirkel profile -file = $dir/c|$dir/card.json"
)

# Runs the completion function on the words of line (a trailing space
# starts an empty word) and prints the completions sorted, space-separated.
complete_line() {
  local line=$1
  COMP_WORDS=()
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _mirkel mirkel "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
  ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' ' -
}

failures=0
for c in "${cases[@]}"; do
  line=${c%%|*}
  want=${c#*|}
  got=$(complete_line "$line")
  if [[ $got != "$want" ]]; then
    printf 'FAIL: "%s": got "%s", want "%s"\n' "$line" "$got" "$want"
    failures=$((failures + 1))
  fi
done
echo "${#cases[@]} cases, $failures failed"
((failures == 0))
