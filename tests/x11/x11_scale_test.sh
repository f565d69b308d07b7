#!/usr/bin/env bash
# Scaled windows and F9 recordings under Xvfb: the client size and size
# hints at QM4_SCALE=3 and auto, the painted pixels equal the buffer scaled
# (the QM4_SNAPSHOT picture, which stays at the window's size, like aGetPix),
# F9 starting and stopping a recording with the title saying so, and a
# window of qm4 --watch keeping its place on the screen from run to run.
# Exits 77 (skipped) when no Xvfb can start.
#   x11_scale_test.sh QM4
set -u
qm4=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb.sh"
need_tools Xvfb xdotool xwininfo xprop import convert compare identify

# A 1000 x 700 screen, whose half (500 x 350) a 40 x 30 window fits into
# eleven times across and down; auto stops at the largest scale, 8.
start_xvfb 1000x700

start() {  # start SCALE DIR: runs scaled.qm4 in DIR, sets id to its window
  cp "$here/scaled.qm4" "$2/"
  (cd "$2" && QM4_SCALE=$1 QM4_SNAPSHOT="$2/snap.png" exec timeout 60 "$qm4" scaled.qm4 \
     >"$2/out" 2>"$2/err") &
  qm4_pid=$!
  id=$(timeout 10 xdotool search --sync --name '^qm4 scaled$' 2>/dev/null | head -n1)
  [[ -n $id ]] || { echo "FAIL: no window at QM4_SCALE=$1"; cat "$2/out" "$2/err"; exit 1; }
  sleep 0.4
}

finish() {  # finish DIR: ends the program with Esc and checks what it printed
  xdotool key --window "$id" Escape 2>/dev/null
  wait "$qm4_pid"
  check "exit status" 0 "$?"
  qm4_pid=""
  check "aGetPix at the window's own size" "00ff00 0000ff ff0000 102030" "$(cat "$1/out")"
  check "standard error" "${2:-}" "$(cat "$1/err")"
  check "snapshot size" "PNG 40x30" "$(identify -format '%m %wx%h' "$1/snap.png" 2>&1)"
}

size_of() {  # the client size and the size hints of window $id
  local info hints
  info=$(xwininfo -id "$id")
  hints=$(xprop -id "$id" WM_NORMAL_HINTS)
  echo "$(awk '/Width:/{print $2}' <<<"$info")x$(awk '/Height:/{print $2}' <<<"$info")" \
    "$(grep -o 'minimum size: [0-9]* by [0-9]*' <<<"$hints")" \
    "$(grep -o 'maximum size: [0-9]* by [0-9]*' <<<"$hints")"
}

# QM4_SCALE=3: the client is 120 x 90 and shows every pixel as 3 x 3.
mkdir "$work/three"
start 3 "$work/three"
check "size at scale 3" "120x90 minimum size: 120 by 90 maximum size: 120 by 90" "$(size_of)"
import -window "$id" "$work/three/shot.png" 2>/dev/null
convert "$work/three/snap.png" -filter point -scale 300% "$work/three/want.png"
check "scaled pixels that differ from the buffer" 0 \
  "$(compare -metric AE "$work/three/want.png" "$work/three/shot.png" null: 2>&1)"

# F9 starts a recording (the title says so), F9 again writes qm4-0000.gif
# at the window's own size.
xdotool key --window "$id" F9 2>/dev/null
sleep 0.3
check "title while recording" "$id" \
  "$(xdotool search --name '^qm4 scaled \(recording GIF, F9 stops\)$' 2>/dev/null | head -n1)"
for _ in 1 2 3; do
  xdotool key --window "$id" m 2>/dev/null
  sleep 0.2
done
xdotool key --window "$id" F9 2>/dev/null
sleep 0.3
check "title after recording" "$id" "$(xdotool search --name '^qm4 scaled$' 2>/dev/null | head -n1)"
frames=$(identify -format '%m %Wx%H\n' "$work/three/qm4-0000.gif" 2>&1 | sort -u)
check "recording" "GIF 40x30" "$frames"
count=$(identify -format '%T\n' "$work/three/qm4-0000.gif" 2>/dev/null | wc -l)
[[ $count -ge 3 ]] || { echo "FAIL recording frames: expected at least 3, got $count"; fail=1; }
finish "$work/three" "F9: wrote $work/three/qm4-0000.gif"

# QM4_SCALE=auto on a 1000 x 700 screen: 40 x 30 fits eight times within
# half the screen, and eight is the largest scale.
mkdir "$work/auto"
start auto "$work/auto"
check "size at scale auto" "320x240 minimum size: 320 by 240 maximum size: 320 by 240" "$(size_of)"
finish "$work/auto"

# qm4 --watch: the window of the next run takes the place on the screen
# that the last run's window was moved to.
mkdir "$work/watch"
cd "$work/watch" || exit 2
printf '%s\n' 'w = aOpenWin(30, 20, "qm4 watched"); while (AWin_isClose(w) == 0) { aWait(20); }' \
  >prog.qm4
"$qm4" --watch prog.qm4 >out 2>&1 &
qm4_pid=$!
id=$(timeout 10 xdotool search --sync --name '^qm4 watched$' 2>/dev/null | head -n1)
[[ -n $id ]] || { echo "FAIL: no watched window"; exit 1; }
xdotool windowmove "$id" 210 130
sleep 0.3
printf '%s\n' 'w = aOpenWin(30, 20, "qm4 watched again"); while (1) { aWait(20); }' >prog.qm4
id=$(timeout 10 xdotool search --sync --name '^qm4 watched again$' 2>/dev/null | head -n1)
[[ -n $id ]] || { echo "FAIL: no window of the second run"; cat out; exit 1; }
info=$(xwininfo -id "$id")
check "place of the second run's window" "210 130" \
  "$(awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4} END{print x, y}' <<<"$info")"
check "the first run's window is gone" "" "$(xdotool search --name '^qm4 watched$' 2>/dev/null)"
kill -INT "$qm4_pid"
wait "$qm4_pid" 2>/dev/null
qm4_pid=""

[[ $fail == 0 ]] && echo "passed"
exit $fail
