#!/usr/bin/env bash
# The standard streams as a careless caller leaves them: closed, full, a
# pipe whose reader went away, or one left non-blocking. A closed input
# reads as at its end; output that cannot be written ends the run with one
# line and status 1, quietly for a reader that is gone; a non-blocking
# output is waited for.
#   streams.sh QM4_BINARY
set -u
qm4=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

printf 'for (i = 0; i < 100000; i++) { print i; }\n' >many.qm4
printf 'for (;;) { print 1; }\n' >endless.qm4
printf 'x = aInput("n? "); print x + 1;\n' >input.qm4
full="qm4: cannot write standard output: No space left on device"
closed="qm4: cannot write standard output: Bad file descriptor"

export qm4
# check NAME STATUS ERRORS OUTPUT COMMAND: COMMAND run by bash gives the exit
# status, the standard error and the standard output wanted.
check() {
  local got got_status
  got=$(timeout 60 bash -c "$5" 2>"$work/err")
  got_status=$?
  [[ $got_status == "$2" ]] || fail "$1: status $got_status, wanted $2"
  [[ $(cat "$work/err") == "$3" ]] || fail "$1: standard error [$(cat "$work/err")], wanted [$3]"
  [[ $got == "$4" ]] || fail "$1: output [$got], wanted [$4]"
}
check "closed input at the prompt" 0 "" $'\nQM4>' '"$qm4" <&-'
check "closed input of aInput" 0 "" "n? 1" '"$qm4" input.qm4 <&-'
check "full output" 1 "$full" "" '"$qm4" many.qm4 >/dev/full'
check "closed output" 1 "$closed" "" '"$qm4" many.qm4 >&-'
check "endless output into a full device" 1 "$full" "" '"$qm4" endless.qm4 >/dev/full'
check "full output at the prompt" 1 "$full" "" 'printf "print 5\nprint 6\n" | "$qm4" >/dev/full'
check "a reader gone, SIGPIPE ignored" 1 "" "" \
  'trap "" PIPE; "$qm4" endless.qm4 | head -c 4 >/dev/null; exit ${PIPESTATUS[0]}'
check "closed error output" 0 "" "99999" '"$qm4" many.qm4 2>&- | tail -1'
# Input shared with the programs started and with whoever reads on: no byte
# read ahead is lost, from a file (given back) or from a pipe (read as it is
# used). A native program reads what the interpreter's run would read.
printf '4\nrest\n' >answer.txt
printf 'run input.qm4\n4\nprint 7\n' >run.txt
printf '!run input.qm4\n4\nprint 7\n' >native.txt
mkdir cache
interpreted=$("$qm4" <run.txt)
check "the rest of input after a batch run, from a file" 0 "" $'n? 5\nrest' \
  '{ "$qm4" input.qm4; cat; } <answer.txt'
check "the rest of input after a batch run, from a pipe" 0 "" $'n? 5\nrest' \
  'cat answer.txt | { "$qm4" input.qm4; cat; }'
check "a native program's input at the prompt, from a file" 0 "" "$interpreted" '"$qm4" <native.txt'
check "a native program's input at the prompt, from a pipe" 0 "" "$interpreted" 'cat native.txt | "$qm4"'
# A native program's output that cannot be written fails as the
# interpreter's does.
printf '!run many.qm4\n' | "$qm4" >/dev/null 2>&1
check "a native program's full output" 1 "$full" "" 'cache/many.qm4.exe >/dev/full'
check "a native program's closed output" 1 "$closed" "" 'cache/many.qm4.exe >&-'

# An output pipe left non-blocking by whoever shares it, read slowly: every
# line arrives all the same.
check "non-blocking output read slowly" 0 "" "0 100000 99999" 'python3 -c "
import os, subprocess, sys, time
r, w = os.pipe()
os.set_blocking(w, False)
p = subprocess.Popen([os.environ[\"qm4\"], \"many.qm4\"], stdout=w)
os.close(w)
time.sleep(0.5)
data = b\"\"
while True:
    piece = os.read(r, 65536)
    if not piece:
        break
    data += piece
lines = data.split()
print(p.wait(), len(lines), lines[-1].decode() if lines else \"\")
"'

[[ $failures == 0 ]] || exit 1
