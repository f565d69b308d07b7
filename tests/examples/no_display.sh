#!/usr/bin/env bash
# An example that waits for keys, run where no window can appear: without
# DISPLAY, and with a DISPLAY that names no X server. Either way it must
# draw its first picture (QM4_SNAPSHOT writes it), print its one line
# "NAME: no display, ..." and end with status 0 instead of waiting for keys
# that never come. The picture has the size of its golden picture here.
#   no_display.sh QM4 EXAMPLE.qm4
set -u
qm4=$(realpath "$1")
example=$(realpath "$2")
name=$(basename "$example" .qm4)
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$(dirname "$example")" || exit 2
size=$(identify -format '%wx%h' "$here/$name.png") || exit 2

expected="$name: no display, nothing to show (set DISPLAY to a running X server)"
fail=0
# Display 59999 has no server: its socket is missing and its TCP port is past 65535.
for display in unset :59999; do
  rm -f "$work/picture.png"
  if [[ $display == unset ]]; then
    env -u DISPLAY QM4_SNAPSHOT="$work/picture.png" timeout 30 "$qm4" "$name.qm4" \
      >"$work/out" 2>"$work/err" </dev/null
  else
    DISPLAY=$display QM4_SNAPSHOT="$work/picture.png" timeout 30 "$qm4" "$name.qm4" \
      >"$work/out" 2>"$work/err" </dev/null
  fi
  status=$?
  if [[ $status != 0 ]]; then
    echo "FAIL DISPLAY $display: exit status $status (124: it kept waiting)"; fail=1
  fi
  if [[ $(cat "$work/out") != "$expected" ]]; then
    echo "FAIL DISPLAY $display: expected [$expected], got:"; cat "$work/out"; fail=1
  fi
  if [[ -s $work/err ]]; then
    echo "FAIL DISPLAY $display: standard error:"; cat "$work/err"; fail=1
  fi
  # The first picture: the window's size and more than the black it starts as.
  picture=$(identify -format '%wx%h %k' "$work/picture.png" 2>&1)
  colours=${picture##* }
  if [[ ${picture% *} != "$size" || ! $colours =~ ^[0-9]+$ || $colours -lt 2 ]]; then
    echo "FAIL DISPLAY $display: the picture is [$picture], not a drawn $size one"; fail=1
  fi
done
[[ $fail == 0 ]] && echo "passed"
exit $fail
