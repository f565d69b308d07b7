#!/usr/bin/env bash
# QM4_CLOCK=virtual: a run's recordings equal a real-time run's (the MIDI
# file byte for byte, the GIF's frames as Pillow reads them, with their
# delays the program's waits exactly, where the real clock comes within
# 50 ms, the WAV file byte for byte), and a rendered example's WAV
# file peaks between -6 and -1 dBFS without clipping. How much faster it
# is, make bench says.
#   virtual_clock.sh QM4_BINARY
set -u
qm4=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
root=$(realpath "$here/../..")
python=/usr/bin/python3
if ! "$python" -c 'import numpy, PIL' 2>/dev/null; then
  echo "skipped: $python lacks numpy or PIL (Debian python3-numpy, python3-pil)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
fail=0

# The same program on both clocks, without a display so that no window
# thread takes time.
for clock in real virtual; do
  mkdir "$clock"
  env -u DISPLAY QM4_CLOCK=$clock QM4_GIF=$clock/run.gif QM4_MIDI_FILE=$clock/run.mid \
    timeout 60 "$qm4" "$here/clocked.qm4" >$clock/out 2>$clock/err || { echo "FAIL $clock run:"; cat $clock/err; exit 1; }
  "$python" "$root/tests/gif/read_gif.py" $clock/run.gif $clock >$clock/frames || exit 1
  # Rendering takes real time that a real-time GIF would count, so the WAV
  # file is made by a run of its own.
  env -u DISPLAY QM4_CLOCK=$clock QM4_WAV_FILE=$clock/run.wav \
    timeout 60 "$qm4" "$here/clocked.qm4" >/dev/null 2>&1 || { echo "FAIL $clock WAV run"; exit 1; }
done
cmp -s real/run.mid virtual/run.mid || { echo "FAIL: the MIDI files differ"; fail=1; }
cmp -s real/run.wav virtual/run.wav || { echo "FAIL: the WAV files differ"; fail=1; }
# The frames are the same pictures. On the virtual clock their delays are
# exactly the waits between them (seven of 120 ms, the 900 ms of the music
# and a wait, the last wait); a real-time run's come within 50 ms of
# each, as near as a busy machine (a sanitizer build beside others) keeps time.
for n in $(seq 0 $(( $(wc -l <real/frames) - 2 ))); do
  cmp -s real/$n.rgb virtual/$n.rgb || { echo "FAIL: GIF frame $n differs"; fail=1; }
done
want="frames 9 64x48 loop 0 120 120 120 120 120 120 120 1020 300"
if [[ $(tr '\n' ' ' <virtual/frames) != "$want " || $(head -n1 real/frames) != "frames 9 64x48 loop 0" ]]; then
  echo "FAIL: the GIFs' frames and delays (real, virtual; want $want):"; paste real/frames virtual/frames; fail=1
fi
if ! paste <(tail -n +2 real/frames) <(tail -n +2 virtual/frames) | awk '$1 - $2 > 50 || $2 - $1 > 50 { bad = 1 } END { exit bad }'; then
  echo "FAIL: a real-time delay is more than 50 ms from the virtual one:"; paste real/frames virtual/frames; fail=1
fi

# The level of the rendered examples with music.
for example in music tracks; do
  QM4_CLOCK=virtual QM4_WAV_FILE=$example.wav timeout 60 "$qm4" "$root/examples/$example.qm4" \
    >/dev/null 2>&1 || { echo "FAIL: $example.qm4 did not render"; fail=1; continue; }
  "$python" - "$example.wav" <<'PY' || fail=1
import sys, wave, numpy
with wave.open(sys.argv[1]) as w:
    s = numpy.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(numpy.float64)
peak = numpy.max(numpy.abs(s))
db = 20 * numpy.log10(peak / 32768) if peak else -999
clipped = int(numpy.sum(numpy.abs(s) >= 32767))
if not -6 <= db <= -1 or clipped:
    print("FAIL %s: peak %.1f dBFS, %d samples at full scale" % (sys.argv[1], db, clipped))
    sys.exit(1)
PY
done
# Any other clock is refused in one line, and the run goes on in real time.
printf 'aWait(1); print 7;\n' >fast.qm4
QM4_CLOCK=fast timeout 10 "$qm4" fast.qm4 >fast.out 2>fast.err
if [[ $(cat fast.out) != 7 || $(cat fast.err) != "QM4_CLOCK=fast is not real or virtual; the clock is real" ]]; then
  echo "FAIL: QM4_CLOCK=fast printed [$(cat fast.out)] and on standard error [$(cat fast.err)]"; fail=1
fi
[[ $fail == 0 ]] && echo "passed"
exit $fail
