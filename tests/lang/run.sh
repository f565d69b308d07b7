#!/usr/bin/env bash
# Runs one program test against the interpreter and compares what it prints,
# byte for byte, and its exit status.
#   NAME.qm4      a source file run in batch mode. Each line "// expect: TEXT"
#                 is one line of the standard output, in order, TEXT exactly
#                 as written after the one space up to the end of the line
#                 (trailing spaces included; "// expect:" alone is an empty
#                 line); "// stderr: TEXT" likewise a line of the standard
#                 error, which is joined to the output when the file has none;
#                 "// exit: N" the exit status (0 when absent). Standard input
#                 is NAME.stdin when present, else empty.
#   NAME.session  lines piped to the interactive shell; NAME.expected holds
#                 the exact output (with standard error joined to it, unless
#                 NAME.stderr holds it) and NAME.status the exit status.
set -u
qm4=$(realpath "$1")
# Sessions may start the interpreter again through "$", e.g. for batch mode.
export QM4=$qm4
case=$(realpath "$2")
base=${case%.*}
dir=$(dirname "$case")
cd "$dir" || exit 2
actual=$(mktemp)
expected=$(mktemp)
errors=$(mktemp)
expected_errors=$(mktemp)
trap 'rm -f "$actual" "$expected" "$errors" "$expected_errors"' EXIT
want_status=0
separate_errors=0
if [[ $case == *.session ]]; then
  cp "$base.expected" "$expected"
  [[ -f $base.stderr ]] && separate_errors=1 && cp "$base.stderr" "$expected_errors"
  [[ -f $base.status ]] && want_status=$(cat "$base.status")
  input=$case
  command=("$qm4")
else
  sed -n 's|^.*// expect:[ ]\{0,1\}\(.*\)$|\1|p' "$case" >"$expected"
  sed -n 's|^.*// stderr:[ ]\{0,1\}\(.*\)$|\1|p' "$case" >"$expected_errors"
  grep -q '// stderr:' "$case" && separate_errors=1
  exit_line=$(sed -n 's|^.*// exit: \([0-9]*\)$|\1|p' "$case")
  [[ -n $exit_line ]] && want_status=$exit_line
  input=/dev/null
  [[ -f $base.stdin ]] && input=$base.stdin
  command=("$qm4" "$(basename "$case")")
fi
if [[ $separate_errors == 1 ]]; then
  timeout 60 "${command[@]}" <"$input" >"$actual" 2>"$errors"
else
  timeout 60 "${command[@]}" <"$input" >"$actual" 2>&1
fi
status=$?
ok=1
if ! cmp -s "$actual" "$expected"; then
  echo "output differs from what $(basename "$case") expects:"
  diff <(cat -A "$expected") <(cat -A "$actual") | head -40
  ok=0
fi
if [[ $separate_errors == 1 ]] && ! cmp -s "$errors" "$expected_errors"; then
  echo "standard error differs from what $(basename "$case") expects:"
  diff <(cat -A "$expected_errors") <(cat -A "$errors") | head -40
  ok=0
fi
if [[ $status != "$want_status" ]]; then
  echo "exit status $status, expected $want_status"
  ok=0
fi
[[ $ok == 1 ]]
