#!/usr/bin/env bash
# Runs one picture case in batch mode without a display and compares the
# snapshot it leaves (QM4_SNAPSHOT) with NAME.png pixel for pixel, and its
# output with NAME.expected when that file exists; then, where no file may
# grow, that no snapshot is left half written.
#   run_golden.sh QM4 NAME.qm4            compare
#   run_golden.sh QM4 NAME.qm4 --update   write NAME.png and NAME.expected anew
set -u
qm4=$1
case=$2
update=${3:-}
base=${case%.qm4}
cd "$(dirname "$case")" || exit 2
name=$(basename "$base")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
env -u DISPLAY QM4_SNAPSHOT="$work/$name.png" timeout 60 "$qm4" "$name.qm4" >"$work/out" 2>&1
status=$?
if [[ $status != 0 ]]; then
  echo "exit status $status"; cat "$work/out"; exit 1
fi
if [[ ! -f $work/$name.png ]]; then
  echo "no snapshot was written"; exit 1
fi
if [[ $update == --update ]]; then
  cp "$work/$name.png" "$name.png"
  [[ -s $work/out ]] && cp "$work/out" "$name.expected"
  exit 0
fi
ok=1
if [[ -f $name.expected ]] && ! cmp -s "$work/out" "$name.expected"; then
  echo "output differs from $name.expected:"; diff "$name.expected" "$work/out" | head -20; ok=0
fi
# AE: the number of pixels that differ at all.
diff_pixels=$(compare -metric AE "$name.png" "$work/$name.png" null: 2>&1)
if [[ $diff_pixels != 0 ]]; then
  echo "the snapshot differs from $name.png in $diff_pixels pixels"
  ok=0
fi
# Where no file may grow (a full disk), no picture is left half written at
# the snapshot's path, and no temporary beside it.
mkdir "$work/full"
(trap '' XFSZ; ulimit -f 0
 env -u DISPLAY QM4_SNAPSHOT="$work/full/$name.png" timeout 60 "$qm4" "$name.qm4" >/dev/null 2>&1)
if [[ -n $(ls -A "$work/full") ]]; then
  echo "files left where none could be written: $(ls -l "$work/full")"; ok=0
fi
[[ $ok == 1 ]]
