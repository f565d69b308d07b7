#!/usr/bin/env bash
# A window's colours on TrueColor displays of 24 and of 16 bits (5-6-5, as
# some VNC servers and small screens run): the same six bars on each.
# Exits 77 (skipped) when no Xvfb can start.
#   x11_depth_test.sh QM4
set -u
qm4=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb.sh"
need_tools Xvfb xdotool import convert

want="FF0000 00FF00 0000FF FFFF00 FFFFFF 000000"
for depth in 24 16; do
  start_xvfb 320x240 "$depth"
  (cd "$work" && exec timeout 30 "$qm4" "$here/colours.qm4" >"$work/out" 2>&1) &
  qm4_pid=$!
  id=$(timeout 10 xdotool search --sync --name '^qm4 colours$' 2>/dev/null | head -n1)
  if [[ -z $id ]]; then
    echo "FAIL depth $depth: no window"; cat "$work/out"; fail=1
  else
    got=""
    for _ in $(seq 20); do
      sleep 0.2
      import -window "$id" "$work/shot.png" 2>/dev/null || continue
      got=$(for x in 5 15 25 35 45 55; do convert "$work/shot.png" -format "%[hex:p{$x,5}]" info:; echo; done | xargs)
      [[ $got == "$want" ]] && break
    done
    [[ $got == "$want" ]] || { echo "FAIL depth $depth: the bars show [$got], not [$want]"; fail=1; }
  fi
  kill "$qm4_pid" 2>/dev/null
  wait "$qm4_pid" 2>/dev/null
  qm4_pid=""
  kill "${xvfb_pids[-1]}" 2>/dev/null
done
[[ $fail == 0 ]] && echo "passed"
exit $fail
