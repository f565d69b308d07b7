#!/usr/bin/env bash
# The fixed capacities at their limit and one past it. Each case makes its
# input, runs the interpreter (batch mode, or lines piped to the shell) and
# compares the exact standard output and the exit status.
#   limits.sh QM4 CASE     run one case
#   limits.sh --list       print the case names
set -u

cases=(
  tokens_at_limit tokens_past_limit tokens_past_limit_interactive
  tokens_own_builtins_at_limit tokens_own_builtins_past_limit
  ic_at_limit ic_past_limit ic_past_limit_interactive
  temporaries_at_limit temporaries_past_limit
  blocks_at_limit blocks_past_limit loops_past_limit
  file_below_limit file_at_limit file_past_limit run_file_at_limit run_file_past_limit
  line_at_limit line_one_past_limit line_split
  token_text_at_limit token_text_past_limit
  memory_unavailable
)
if [[ $1 == --list ]]; then
  printf '%s\n' "${cases[@]}"
  exit 0
fi
qm4=$(realpath "$1")
name=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2

# Helpers: `repeat N TEXT` writes TEXT N times; `sized N HEAD TAIL` writes
# HEAD, a comment line padded so the whole file is N bytes, then TAIL.
repeat() { local k; for ((k = 0; k < $1; k++)); do printf '%s' "$2"; done; }
spaces() { printf '%*s' "$1" ''; }
sized() {
  local pad=$(($1 - ${#2} - ${#3} - 4))
  { printf '%s\n//' "$2"; printf '%*s' "$pad" '' | tr ' ' x; printf '\n%s' "$3"; } >big.qm4
}
# Start-up and the statement, declarator and built-in patterns that the
# token texts below try hold 180 codes; each fresh name adds one, so 818
# fit. The built-ins QM4 adds of its own (AWin_isShown, the mouse) are not
# among them: each takes its code as a fresh name does, only when written.
# `names N [LINE]` declares N fresh names, then LINE.
names() {
  printf 'print 7;\nint'
  local k
  for ((k = 1; k < $1; k++)); do printf ' n%d,' "$k"; done
  printf ' n0;\n%s' "${2:-}"
}
# Five of QM4's own built-ins and one fresh name, after END so nothing runs.
own='END; x = aMouseX(0) + aMouseY(0) + aMouseBtn(0) + aMouseClick(0, 1) + AWin_isShown(0);'
# A value nested in N calls of aMaxInt: each call holds its result
# temporary while its arguments are compiled.
nested() {
  local k
  printf 'print '
  for ((k = 1; k <= $1; k++)); do printf 'aMaxInt(%d, ' "$k"; done
  printf '%d' $(($1 + 1))
  repeat "$1" ')'
  printf ';\n'
}
# A copy of 9, then N - 1 copies, a print and the final OpEnd: N + 2
# instructions.
copies() { printf 'a=9;'; repeat $(($1 - 1)) 'b=a;'; printf 'print b;\n'; }

input=/dev/null
args=()
status=0
address_space=unlimited
case $name in
  tokens_at_limit)
    names 818 >t.qm4; args=(t.qm4); expected=$'7\n' ;;
  tokens_past_limit)
    names 819 >t.qm4; args=(t.qm4); expected=$'too many tokens\n'; status=1 ;;
  tokens_past_limit_interactive)
    { printf 'print 1\n'; names 819 | tr '\n' ' '; printf '\nprint 2\n'; } >in.txt
    input=in.txt; expected=$'\nQM4>1\n\nQM4>too many tokens\n'; status=1 ;;
  tokens_own_builtins_at_limit)
    names 812 "$own" >t.qm4; args=(t.qm4); expected=$'7\n' ;;
  tokens_own_builtins_past_limit)
    names 813 "$own" >t.qm4; args=(t.qm4); expected=$'too many tokens\n'; status=1 ;;
  ic_at_limit)
    copies 1997 >t.qm4; args=(t.qm4); expected=$'9\n' ;;
  ic_past_limit)
    copies 1998 >t.qm4; args=(t.qm4); expected=$'ic buffer full\n'; status=1 ;;
  ic_past_limit_interactive)
    { copies 1998; printf 'print 2\n'; } >in.txt
    input=in.txt; expected=$'\nQM4>ic buffer full\n'; status=1 ;;
  temporaries_at_limit)
    nested 10 >t.qm4; args=(t.qm4); expected=$'11\n' ;;
  temporaries_past_limit)
    nested 11 >t.qm4; args=(t.qm4); status=1
    expected=$'tmpAlloc: error\nsyntax error : print aMaxInt ( 1 , aMaxInt ( 2 , aMaxInt\n' ;;
  blocks_at_limit)
    { repeat 99 'if (1) {'; printf 'print 5;'; repeat 99 '}'; } >t.qm4
    args=(t.qm4); expected=$'5\n' ;;
  blocks_past_limit)
    { repeat 100 'if (1) {'; printf 'print 5;'; repeat 100 '}'; } >t.qm4
    args=(t.qm4); expected=$'block nesting error (bd=990, lbd=0)\n'; status=1 ;;
  loops_past_limit)
    { printf 'print 1\n'; repeat 100 '[1]{'; printf 'print 5;'; repeat 100 '}'; printf '\nprint 2\n'; } >in.txt
    input=in.txt; expected=$'\nQM4>1\n\nQM4>block nesting error (bd=990, lbd=990)\n\nQM4>2\n\nQM4>' ;;
  file_below_limit)
    sized 999998 'print 1;' 'print 23'; args=(big.qm4); expected=$'1\n23\n' ;;
  file_at_limit)
    sized 999999 'print 1;' 'print 23'; args=(big.qm4); expected=$'too large file : big.qm4\n1\n23\n' ;;
  file_past_limit)
    # The reader keeps the first 999,999 bytes: the last digit is cut off.
    sized 1000000 'print 1;' 'print 23'; args=(big.qm4); expected=$'too large file : big.qm4\n1\n2\n' ;;
  run_file_at_limit)
    sized 999999 'print 1;' 'print 23'; printf 'run big.qm4\nprint 4\n' >in.txt
    input=in.txt; expected=$'\nQM4>too large file : big.qm4\n1\n23\n\nQM4>4\n\nQM4>' ;;
  run_file_past_limit)
    sized 1000001 'print 1;' 'print 234'; printf 'run big.qm4\nprint 4\n' >in.txt
    input=in.txt; expected=$'\nQM4>too large file : big.qm4\n1\n2\n\nQM4>4\n\nQM4>' ;;
  line_at_limit)
    # 9,998 characters and the newline fill the 10,000-byte line buffer.
    { printf 'print 1'; spaces 9991; printf '\nprint 2\n'; } >in.txt
    input=in.txt; expected=$'\nQM4>1\n\nQM4>2\n\nQM4>' ;;
  line_one_past_limit)
    # 9,999 characters are read whole; the newline comes as an empty line.
    { printf 'print 1'; spaces 9992; printf '\nprint 2\n'; } >in.txt
    input=in.txt; expected=$'\nQM4>1\n\nQM4>\nQM4>2\n\nQM4>' ;;
  line_split)
    # Each piece of 9,999 characters is a line of its own, so the number
    # 12345 is cut into 123 and a statement 45.
    { spaces 9990; printf 'print 12345;print 6\nprint 7\n'; } >in.txt
    input=in.txt; expected=$'\nQM4>123\n\nQM4>6\n\nQM4>7\n\nQM4>' ;;
  token_text_at_limit)
    # A name of 9,999 characters is one token.
    { printf 'x'; repeat 9998 y; printf ' = 3; print 3;\n'; } >t.qm4
    args=(t.qm4); expected=$'3\n' ;;
  token_text_past_limit)
    { printf 'print 1; x'; repeat 9999 y; printf ' = 3;\n'; } >t.qm4
    args=(t.qm4); expected=$'syntax error : xyyyyyyyyy\n'; status=1 ;;
  memory_unavailable)
    # No room to reserve the arena in: the array is refused with its run
    # error, and nothing crashes.
    printf 'print 1;\nint a[10];\na[3] = 4;\nprint a[3];\n' >t.qm4
    args=(t.qm4); address_space=300000; status=1
    expected=$'1\nrun error : an array of 10 elements does not fit in memory\nt.qm4:2: run error : an array of 10 elements does not fit in memory\n' ;;
  *)
    echo "no case $name"; exit 2 ;;
esac

if [[ $address_space != unlimited ]] &&
   ! { (ulimit -v "$address_space"; exec "$qm4" --version >/dev/null 2>&1); } 2>/dev/null; then
  # A sanitizer build reserves its shadow memory at start and cannot.
  echo "skipped: this build does not start in $address_space KB of address space"
  exit 77
fi
(ulimit -v "$address_space"; exec "$qm4" "${args[@]}" <"$input" >out.txt 2>&1)
got=$?
ok=1
if ! printf '%s' "$expected" | cmp -s - out.txt; then
  echo "output differs (expected, then actual):"
  printf '%s' "$expected" | head -c 2000 | cat -A
  echo
  head -c 2000 out.txt | cat -A
  ok=0
fi
if [[ $got != "$status" ]]; then
  echo "exit status $got, expected $status"
  ok=0
fi
[[ $ok == 1 ]]
