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
#   NAME.session  lines piped to the interactive shell, run in a scratch copy
#                 of the session's folder that has an empty cache/ for native
#                 builds; NAME.expected holds the exact output (with standard
#                 error joined to it, unless NAME.stderr holds it) and
#                 NAME.status the exit status. Without gcc the lines that
#                 build natively ("!") are left out, and what they print.
set -u
sources=$(realpath "$(dirname "$0")/../..")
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
scratch=
trap 'rm -f "$actual" "$expected" "$errors" "$expected_errors"; [[ -n $scratch ]] && rm -rf "$scratch"' EXIT
want_status=0
separate_errors=0

# Writes session $1 without its native-build lines (those that start with
# "!") to $3, and its expected output $2 without what each of them printed
# (the text after the prompt that read the line, up to the next prompt) to $4.
# The shell reads a line longer than its line buffer in pieces, each after a
# prompt of its own.
leave_out_native_lines() {
  local prompt=$'\nQM4>' text out rest piece line=0 pieces=0 native=0
  local -a lines
  local buffer
  buffer=$(sed -n 's/.*kLineBytes = \([0-9]*\);.*/\1/p' "$sources/src/runtime/runtime.h")
  grep -v '^!' "$1" >"$3"
  mapfile -t lines <"$1"
  text=$(cat "$2"; printf x)
  text=${text%x}
  out=${text%%"$prompt"*}
  rest=${text#"$out"}
  while [[ -n $rest ]]; do
    rest=${rest#"$prompt"}
    piece=${rest%%"$prompt"*}
    rest=${rest#"$piece"}
    if ((pieces == 0)); then
      # The next line of the session: how many reads it takes.
      pieces=1
      [[ -n $buffer && $line -lt ${#lines[@]} ]] &&
        pieces=$(((${#lines[line]} + buffer - 1) / (buffer - 1)))
      native=0
      [[ ${lines[line]-} == '!'* ]] && native=1
      line=$((line + 1))
    fi
    ((native)) || out+=$prompt$piece
    pieces=$((pieces - 1))
  done
  printf '%s' "$out" >"$4"
}

if [[ $case == *.session ]]; then
  # A session runs in a scratch copy of its folder, with the empty cache/
  # that native builds need, so nothing it writes lands in the source tree.
  scratch=$(mktemp -d)
  cp -R "$dir"/. "$scratch" && mkdir -p "$scratch/cache" && cd "$scratch" || exit 2
  cp "$base.expected" "$expected"
  [[ -f $base.stderr ]] && separate_errors=1 && cp "$base.stderr" "$expected_errors"
  [[ -f $base.status ]] && want_status=$(cat "$base.status")
  input=$case
  if grep -q '^!' "$case" && ! command -v gcc >/dev/null 2>&1; then
    echo "gcc is not installed: the native-build lines of $(basename "$case") are left out"
    input=$scratch/.session-without-native-lines
    leave_out_native_lines "$case" "$base.expected" "$input" "$expected"
  fi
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
