#!/usr/bin/env bash
# The ALSA sequencer output against a stand-in library (fake_sequencer.cpp,
# put before the real one by LD_LIBRARY_PATH): the port chosen (the
# synthesiser, else the one ALSA_OUTPUT_PORTS names), every event of a
# piece in order with its channel, a full queue retried, a refused
# connection that sends nothing, and Ctrl+C silencing all 16 channels
# before the process ends.
#   sequencer.sh QM4 FOLDER_OF_THE_STAND_IN
set -u
qm4=$1
export LD_LIBRARY_PATH=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export FAKE_SEQUENCER_LOG=$work/log
fail=0
check() {  # check WHAT EXPECTED
  local got
  got=$(tr '\n' '|' <"$work/log")
  [[ $got == "$2" ]] || { echo "FAIL $1:"; echo "  got    $got"; echo "  wanted $2"; fail=1; }
  rm -f "$work/log"
}

printf 'play "t240 @5 v10 l8 c e";\nplay1 "t240 @2 o3 g";\n' >"$work/piece.qm4"
piece="program 0 5|on 0 60 10|program 1 2|on 1 55 63|off 0 60 10|on 0 64 10|off 0 64 10|off 1 55 63|close|"
QM4_CLOCK=virtual timeout 30 "$qm4" "$work/piece.qm4" || { echo "FAIL: the piece ended with $?"; fail=1; }
check "the synthesiser's port" "connect 128:0|$piece"
ALSA_OUTPUT_PORTS="Midi Through" FAKE_SEQUENCER_BUSY=3 QM4_CLOCK=virtual timeout 30 "$qm4" "$work/piece.qm4"
check "the port named, with a full queue at first" "connect 14:0|$piece"

FAKE_SEQUENCER_REFUSE=1 QM4_CLOCK=virtual timeout 30 "$qm4" "$work/piece.qm4" 2>"$work/err"
check "a refused connection" "connect 128:0|close|"
grep -q "^qm4: the music is silent" "$work/err" || { echo "FAIL: a refused connection was not told:"; cat "$work/err"; fail=1; }

printf 'play "t60 l1 c c c c";\n' >"$work/long.qm4"
"$qm4" "$work/long.qm4" &
pid=$!
for _ in $(seq 100); do grep -q '^on' "$work/log" 2>/dev/null && break; sleep 0.1; done
kill -INT "$pid"
wait "$pid"
status=$?
[[ $status == 130 ]] || { echo "FAIL: Ctrl+C ended the piece with status $status"; fail=1; }
silence=""
for ch in $(seq 0 15); do silence+="control $ch 123 0|control $ch 120 0|"; done
check "Ctrl+C during a note" "connect 128:0|on 0 60 63|$silence"
[[ $fail == 0 ]] && echo "passed"
exit $fail
