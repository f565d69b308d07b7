#!/usr/bin/env bash
# qm4 --watch FILE: the first run, a save by writing a new file and renaming
# it over the old one (as many editors do) that brings a syntax error and
# leaves the watcher running, a save in place of a program that never ends,
# which the next save stops (its window is released and its QM4_GIF
# recording written), Ctrl+C ending the watcher, and a file that does not
# exist yet, which is waited for. Then a save that exhausts the token table,
# which ends that run alone, and the watcher's folder removed and made again,
# which it says and then watches again.
# Also a file in a folder, beside which other files are saved without a
# rerun, and whose reruns start afresh; and a folder that does not exist.
#   watch_test.sh QM4
set -u
qm4=$(realpath "$1")
work=$(mktemp -d)
pid=""
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 2

fail=0
# Waits until standard output (the file out, or $2) has N lines; the
# watcher reruns within half a second of a save, so 10 s means it did not.
lines() {
  local file=${2:-out}
  for _ in $(seq 100); do
    [[ $(wc -l <"$file") -ge $1 ]] && return 0
    sleep 0.1
  done
  echo "FAIL: no line $1 of $file after 10 s:"; cat "$file"; fail=1; return 1
}

echo 'print 1;' >prog.qm4
env -u DISPLAY QM4_GIF="$work/run.gif" "$qm4" --watch prog.qm4 >out 2>err </dev/null &
pid=$!
lines 1
printf 'print 0;\nprint (;\n' >new.qm4 && mv new.qm4 prog.qm4
lines 2
kill -0 "$pid" 2>/dev/null || { echo "FAIL: the watcher ended after a syntax error"; exit 1; }
printf '%s\n' 'w = aOpenWin(8, 8, "watched"); aSetPix(w, 1, 1, 0xff0000);' \
  'print 5; while (1) { aWait(10); }' >prog.qm4
# Its output stays in the buffer of standard output (a file) until the run
# ends, so give it a moment to start instead of waiting for its line.
sleep 1
[[ -f run.gif ]] && { echo "FAIL: the recording was written while the window was open"; fail=1; }
echo 'print 3;' >prog.qm4
lines 4
[[ -f run.gif ]] || { echo "FAIL: the endless run's window was not released"; fail=1; }

kill -INT "$pid"
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && { echo "FAIL: Ctrl+C did not end the watcher"; fail=1; }
wait "$pid" 2>/dev/null
pid=""

mapfile -t got <out
[[ ${got[0]} == 1 && ${got[1]} == "syntax error : "* && ${got[2]} == 5 && ${got[3]} == 3 &&
   ${#got[@]} == 4 ]] || { echo "FAIL output:"; cat -A out; fail=1; }
# The only line on standard error locates the syntax error in the file.
[[ $(cat err) == "prog.qm4:2: syntax error : "* && $(wc -l <err) == 1 ]] ||
  { echo "FAIL standard error:"; cat err; fail=1; }
# A file that does not exist yet is waited for, and run once it is made.
env -u DISPLAY "$qm4" --watch later.qm4 >out 2>err </dev/null &
pid=$!
for _ in $(seq 100); do [[ -s err ]] && break; sleep 0.1; done
[[ $(cat err) == "qm4 --watch: later.qm4 does not exist yet; waiting for it to appear (Ctrl+C ends)" ]] ||
  { echo "FAIL standard error for a missing file:"; cat err; fail=1; }
echo 'print 6;' >later.qm4
lines 1
[[ $(cat out) == 6 ]] || { echo "FAIL output for a file made later:"; cat -A out; fail=1; }
kill -INT "$pid"
wait "$pid" 2>/dev/null
pid=""

# A file in a folder of its own: other files saved beside it run nothing,
# and each run starts afresh, without the variables of the run before.
mkdir sub
echo 'n = n + 1; print n;' >sub/counted.qm4
env -u DISPLAY "$qm4" --watch sub/counted.qm4 >out 2>err </dev/null &
pid=$!
lines 1
echo 'print 99;' >sub/other.qm4
printf 'x' >sub/notes.txt && mv sub/notes.txt sub/notes
sleep 1.5
[[ $(cat out) == 1 ]] || { echo "FAIL: a save of another file ran the watched one:"; cat -A out; fail=1; }
echo 'n = n + 1; print n;' >sub/counted.qm4
lines 2
[[ $(cat out) == $'1\n1' ]] || { echo "FAIL: a rerun kept the run before's variables:"; cat -A out; fail=1; }
kill -INT "$pid"
wait "$pid" 2>/dev/null
pid=""
[[ -s err ]] && { echo "FAIL standard error in a folder:"; cat err; fail=1; }

rm -rf sub

mkdir sub && echo 'print 1;' >sub/prog.qm4
(cd sub && exec env -u DISPLAY "$qm4" --watch prog.qm4 >../out2 2>../err2 </dev/null) &
pid=$!
lines 1 out2
python3 -c "print(' '.join('v%d = 1;' % i for i in range(1200)))" >sub/new.qm4 && mv sub/new.qm4 sub/prog.qm4
lines 2 out2
echo 'print 2;' >sub/prog.qm4
lines 3 out2
rm -rf sub
for _ in $(seq 100); do [[ -s err2 ]] && break; sleep 0.1; done
mkdir sub && echo 'print 3;' >sub/prog.qm4
lines 4 out2
echo 'print 4;' >sub/prog.qm4
lines 5 out2
kill -0 "$pid" 2>/dev/null || { echo "FAIL: the watcher ended"; fail=1; }
kill -INT "$pid"
wait "$pid" 2>/dev/null
pid=""
[[ $(tr '\n' ' ' <out2) == "1 too many tokens 2 3 4 " ]] || { echo "FAIL output:"; cat -A out2; fail=1; }
[[ $(cat err2) == "qm4 --watch: the folder of prog.qm4 is gone; waiting for it to be made again" ]] ||
  { echo "FAIL standard error:"; cat err2; fail=1; }

# A file in a folder that does not exist cannot be watched: one line, status 1.
"$qm4" --watch "$work/missing/prog.qm4" >out3 2>err3 </dev/null
status=$?
[[ $status == 1 && ! -s out3 && $(cat err3) == "qm4 --watch: cannot watch the folder of $work/missing/prog.qm4" ]] ||
  { echo "FAIL: an unwatchable folder gave status $status and:"; cat out3 err3; fail=1; }
[[ $fail == 0 ]] && echo "passed"
exit $fail
