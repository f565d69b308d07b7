#!/usr/bin/env bash
# Runs one program test case against the interpreter and compares what it
# prints, byte for byte, and its exit status.
#   NAME.qm4      a source file run in batch mode (standard input NAME.stdin
#                 when present, else empty)
#   NAME.session  lines piped to the interactive shell
#   NAME.expected the exact standard output (with standard error joined to
#                 it, unless NAME.stderr is present)
#   NAME.stderr   the exact standard error, compared on its own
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
errors=$(mktemp)
trap 'rm -f "$actual" "$errors"' EXIT
# Standard error goes with the output unless it has an expectation of its own.
joined() {
  if [[ -f $base.stderr ]]; then "$@" 2>"$errors"; else "$@" 2>&1; fi
}
if [[ $case == *.session ]]; then
  joined timeout 60 "$qm4" <"$case" >"$actual"
  status=$?
else
  input=/dev/null
  [[ -f $base.stdin ]] && input=$base.stdin
  joined timeout 60 "$qm4" "$(basename "$case")" <"$input" >"$actual"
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
if [[ -f $base.stderr ]] && ! cmp -s "$errors" "$base.stderr"; then
  echo "standard error differs from $base.stderr:"
  diff <(cat -A "$base.stderr") <(cat -A "$errors") | head -40
  ok=0
fi
if [[ $status != "$want_status" ]]; then
  echo "exit status $status, expected $want_status"
  ok=0
fi
[[ $ok == 1 ]]
