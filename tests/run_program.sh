#!/usr/bin/env bash
# Runs one program test case against the interpreter and compares what it
# prints, byte for byte, and its exit status.
#   NAME.qm4      a source file run in batch mode (standard input NAME.stdin
#                 when present, else empty)
#   NAME.session  lines piped to the interactive shell
#   NAME.expected the exact standard output
#   NAME.status   the expected exit status (0 when absent)
set -u
qm4=$(realpath "$1")
# Sessions may start the interpreter again through "$", e.g. for batch mode.
export QM4=$qm4
case=$2
base=${case%.*}
dir=$(dirname "$case")
cd "$dir" || exit 2
actual=$(mktemp)
trap 'rm -f "$actual"' EXIT
if [[ $case == *.session ]]; then
  timeout 60 "$qm4" <"$case" >"$actual" 2>&1
  status=$?
else
  input=/dev/null
  [[ -f $base.stdin ]] && input=$base.stdin
  timeout 60 "$qm4" "$(basename "$case")" <"$input" >"$actual" 2>&1
  status=$?
fi
want_status=0
[[ -f $base.status ]] && want_status=$(cat "$base.status")
ok=1
if ! cmp -s "$actual" "$base.expected"; then
  echo "output differs from $base.expected:"
  diff <(cat -A "$base.expected") <(cat -A "$actual") | head -40
  ok=0
fi
if [[ $status != "$want_status" ]]; then
  echo "exit status $status, expected $want_status"
  ok=0
fi
[[ $ok == 1 ]]
