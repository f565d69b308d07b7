#!/usr/bin/env bash
# Runs one example headless on the virtual clock, in the examples folder as
# its README says, with every recording on: it must end with status 0 and
# nothing on standard error, print what NAME.expected holds, leave the
# picture of NAME.png (pixel for pixel) when it draws, and a WAV and a MIDI
# file when it plays music.
#   run_example.sh QM4 EXAMPLE.qm4            compare
#   run_example.sh QM4 EXAMPLE.qm4 --update   write NAME.expected and NAME.png anew
set -u
qm4=$(realpath "$1")
example=$(realpath "$2")
update=${3:-}
here=$(dirname "$(realpath "$0")")
name=$(basename "$example" .qm4)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$(dirname "$example")" || exit 2
env -u DISPLAY QM4_CLOCK=virtual QM4_SNAPSHOT="$work/$name.png" QM4_WAV_FILE="$work/$name.wav" \
  QM4_MIDI_FILE="$work/$name.mid" timeout 30 "$qm4" "$name.qm4" >"$work/out" 2>"$work/err" </dev/null
status=$?
if [[ $update == --update ]]; then
  cp "$work/out" "$here/$name.expected"
  if [[ -f $work/$name.png ]]; then cp "$work/$name.png" "$here/$name.png"; else rm -f "$here/$name.png"; fi
  exit $status
fi
fail=0
[[ $status == 0 ]] || { echo "FAIL: exit status $status (124: it did not end)"; fail=1; }
[[ -s $work/err ]] && { echo "FAIL: standard error:"; cat "$work/err"; fail=1; }
if ! cmp -s "$work/out" "$here/$name.expected"; then
  echo "FAIL: the output differs from $name.expected:"; diff "$here/$name.expected" "$work/out" | head -20; fail=1
fi
if [[ -f $here/$name.png ]]; then
  if [[ ! -f $work/$name.png ]]; then
    echo "FAIL: no picture was written"; fail=1
  else
    differ=$(compare -metric AE "$here/$name.png" "$work/$name.png" null: 2>&1)
    [[ $differ == 0 ]] || { echo "FAIL: the picture differs from $name.png in $differ pixels"; fail=1; }
  fi
elif [[ -f $work/$name.png ]]; then
  echo "FAIL: a picture was drawn but there is no $name.png to compare it with"; fail=1
fi
if grep -q -E '^ *(play|APlay_run)' "$name.qm4"; then
  [[ -s $work/$name.wav && -s $work/$name.mid ]] || { echo "FAIL: the music left no WAV or MIDI file"; fail=1; }
fi
[[ $fail == 0 ]] && echo "passed"
exit $fail
