#!/usr/bin/env bash
# The two recordings of a program's music, read back by independent readers:
# QM4_MIDI_FILE by mido (every message in order at its tick, tempo events, a
# second run following the first), QM4_WAV_FILE by numpy (the pitch of A4 and
# A5, the rest and the release, then silence; two pieces in a row as long
# as the two apart).
#   recordings.sh QM4_BINARY
set -u
qm4=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
python=/usr/bin/python3
if ! "$python" -c 'import mido, numpy' 2>/dev/null; then
  echo "skipped: $python lacks mido or numpy (Debian python3-mido, python3-numpy)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
# Links where a recording or its temporary might go are replaced or passed
# by, never written through.
echo keep >victim
ln -s victim piece.mid
ln -s victim piece.mid.tmp
ln -s victim piece.wav.tmp

printf '%s\n' 'play "t240 l4 c v200 d"; play1 "@19 e";' \
  'p = aOpenPlay16(10); APlay_mml(p, 2, "c8"); APlay_run(p);' |
  QM4_MIDI_FILE=$work/piece.mid timeout 60 "$qm4" >/dev/null 2>&1 || { echo "qm4 failed"; exit 1; }
# Deltas past 127 ticks take two bytes of the variable-length form; forty
# short notes make a track longer than 255 bytes.
echo 'play "t600 l1 c r r d"; play1 "t600 l2 e"; play2 "t600 l64 cdefgabcdefgabcdefgabcdefgabcdefgabcdefgab";' |
  QM4_MIDI_FILE=$work/long.mid timeout 60 "$qm4" >/dev/null 2>&1 || { echo "qm4 failed"; exit 1; }
QM4_WAV_FILE=$work/piece.wav timeout 60 "$qm4" "$here/pitch.qm4" >out.txt 2>&1 ||
  { echo "qm4 failed:"; cat out.txt; exit 1; }
if [[ -s out.txt ]]; then
  echo "unexpected output while rendering:"; cat out.txt; exit 1
fi
[[ $(cat victim) == keep && ! -L piece.mid ]] || { echo "a recording was written through a link"; exit 1; }
rm piece.mid.tmp piece.wav.tmp
# Where no output is found the music is silent, and one line says so, once
# per process however many pieces it plays (where a device plays them,
# nothing is said and nothing is checked).
printf '%s\n' 'play "t480 c16";' 'p = aOpenPlay16(10); APlay_mml(p, 0, "t480 d16"); APlay_run(p); APlay_run(p);' \
  'play "t480 e16";' | env -u ALSA_OUTPUT_PORTS timeout 60 "$qm4" >/dev/null 2>silent.txt
silent=$(grep -c "the music is silent" silent.txt)
if [[ $silent != 0 && $silent != 1 ]]; then
  echo "the silent music was told $silent times:"; cat silent.txt; exit 1
fi
# Two pieces one after the other: the second starts after the first's
# release, so the file is as long as the two rendered apart (within the
# rounding of a few blocks of 64 frames).
first='play "t240 l8 c e";' second='play "t240 l8 g";'
echo "$first" | QM4_CLOCK=virtual QM4_WAV_FILE=$work/first.wav timeout 60 "$qm4" >/dev/null 2>&1
echo "$second" | QM4_CLOCK=virtual QM4_WAV_FILE=$work/second.wav timeout 60 "$qm4" >/dev/null 2>&1
printf '%s\n' "$first" "$second" | QM4_CLOCK=virtual QM4_WAV_FILE=$work/both.wav timeout 60 "$qm4" >/dev/null 2>&1
"$python" - "$work" <<'CHECK' || exit 1
import sys, wave
frames = {n: wave.open("%s/%s.wav" % (sys.argv[1], n)).getnframes() for n in ("first", "second", "both")}
if abs(frames["both"] - frames["first"] - frames["second"]) > 2048:
    sys.exit("two pieces in a row: %(both)d frames, apart %(first)d and %(second)d" % frames)
CHECK
ls "$work"/*.tmp 2>/dev/null && { echo "a temporary file was left behind"; exit 1; }
# Not exec: the scratch folder is removed when this script ends.
"$python" "$here/check_recordings.py" "$work/piece.mid" "$work/piece.wav" "$work/long.mid"
