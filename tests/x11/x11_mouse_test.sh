#!/usr/bin/env bash
# The mouse over real windows under Xvfb, driven with xdotool: motion, each
# button held and let go, a click shorter than a frame, the wheel both ways,
# leaving and entering the window (also with a button held), the queue's
# order, its modes and its bound of 256, a window at QM4_SCALE=3, and
# examples/draw.qm4 painting, erasing and sizing its brush with the mouse.
# mouse.qm4 answers a key with what it sees; each answer is awaited before
# the pointer moves on, so no step depends on how fast a frame is.
# Exits 77 (skipped) when no Xvfb can start.
#   x11_mouse_test.sh QM4 [native]
# With "native" the program is built with "!run" and runs as a native
# program, which must see what the interpreter sees.
set -u
qm4=$(realpath "$1")
native=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb.sh"
need_tools Xvfb xdotool stdbuf

start_xvfb 640x480

# start SCALE: runs mouse.qm4 with its output line by line in $work/out
# (the shell's prompts taken out for a native run) and sets id to its window.
start() {
  cp "$here/mouse.qm4" "$work/"
  : >"$work/raw"
  if [[ -n $native ]]; then
    mkdir -p "$work/cache"
    (cd "$work" && printf '!run mouse.qm4\n' |
       QM4_SCALE=$1 exec timeout 120 stdbuf -oL "$qm4" >"$work/raw" 2>&1) &
  else
    (cd "$work" && QM4_SCALE=$1 exec timeout 120 stdbuf -oL "$qm4" mouse.qm4 >"$work/raw" 2>&1) &
  fi
  qm4_pid=$!
  # (The native build compiles first.)
  id=$(timeout 60 xdotool search --sync --name '^qm4 x11 mouse$' 2>/dev/null | head -n1)
  [[ -n $id ]] || { echo "FAIL: no window at QM4_SCALE=$1"; cat "$work/raw"; exit 1; }
  await 2
  check "shown, and nothing taken before the first click" "1|before -1 -1" "$answer"
}
out_lines() { sed -e 's/QM4>//g' -e '/^$/d' "$work/raw" >"$work/out"; wc -l <"$work/out"; }
# await N: waits until the program has printed N lines in all, for up to
# 10 s, and sets `answer` to the lines after the `seen` ones, joined by |.
seen=0
answer=""
await() {
  for _ in $(seq 200); do
    (($(out_lines) >= $1)) && break
    sleep 0.05
  done
  answer=$(tail -n +$((seen + 1)) "$work/out" | tr '\n' '|' | sed 's/|$//')
  seen=$(wc -l <"$work/out")
}
# ask KEY: sets `answer` to what the program answers to the key.
ask() {
  local want=$((seen + 1))
  xdotool key --window "$id" "$1" 2>/dev/null
  if [[ $1 == c ]]; then
    # Every click and a closing "c end".
    for _ in $(seq 200); do
      want=$(out_lines)
      tail -n +$((seen + 1)) "$work/out" | grep -q '^c end$' && break
      sleep 0.05
    done
  fi
  await "$want"
}
move() { xdotool mousemove --window "$id" "$1" "$2" 2>/dev/null; sleep 0.05; }
stop() {  # ends the program with Esc
  xdotool key --window "$id" Escape 2>/dev/null
  wait "$qm4_pid"
  check "exit status" 0 "$?"
  qm4_pid=""
  seen=0
}

start 1
move 10 20;                ask p; check "motion" "p 10 20 0" "$answer"
move 99 79;                ask p; check "the last pixel" "p 99 79 0" "$answer"
xdotool mousedown 1;       ask p; check "left held" "p 99 79 1" "$answer"
xdotool mousedown 3;       ask p; check "left and right held" "p 99 79 5" "$answer"
move 50 40;                ask p; check "a drag" "p 50 40 5" "$answer"
xdotool mouseup 1;         ask p; check "right held" "p 50 40 4" "$answer"
xdotool mouseup 3;         ask p; check "nothing held" "p 50 40 0" "$answer"
xdotool mousedown 2;       ask p; check "middle held" "p 50 40 2" "$answer"
xdotool mouseup 2;         ask p; check "middle let go" "p 50 40 0" "$answer"
ask c; check "the presses, in order" "c 1 99 79|c 3 99 79|c 2 50 40|c end" "$answer"
# Pressed and let go well within one frame of 300 ms.
move 30 31; xdotool click 1
ask p; check "a quick click is let go" "p 30 31 0" "$answer"
ask c; check "a quick click is queued" "c 1 30 31|c end" "$answer"
xdotool click 4; xdotool click 5
ask c; check "the wheel up and down" "c 4 30 31|c 5 30 31|c end" "$answer"
xdotool mousemove 400 300; ask p; check "outside" "p -1 -1 0" "$answer"
move 5 6;                  ask p; check "inside again" "p 5 6 0" "$answer"
xdotool mousedown 1; xdotool mousemove 400 300
ask p; check "dragged outside" "p -1 -1 1" "$answer"
xdotool mouseup 1;         ask p; check "let go outside" "p -1 -1 0" "$answer"
ask c; check "the press of the drag" "c 1 5 6|c end" "$answer"
move 7 8; xdotool click 3; move 9 10; xdotool click 1
ask q; check "modes 0, 1, 2, 3, other" "q 3 3 3 7 8 0 1" "$answer"
ask c; check "the click left" "c 1 9 10|c end" "$answer"
ask c; check "an empty queue" "c end" "$answer"
# 300 clicks into the queue of 256: the oldest 44 go.
move 11 12; xdotool click --repeat 50 --delay 1 3
move 13 14; xdotool click --repeat 250 --delay 1 1
ask p
ask c
check "the newest 256 clicks" "6 c 3 11 12|250 c 1 13 14|1 c end" \
  "$(tr '|' '\n' <<<"$answer" | uniq -c | sed 's/^ *//' | tr '\n' '|' | sed 's/|$//')"
stop

# Three screen pixels to a window pixel: positions in the window's own.
start 3
move 31 62;                ask p; check "scaled motion" "p 10 20 0" "$answer"
move 299 239;              ask p; check "scaled last pixel" "p 99 79 0" "$answer"
xdotool click 1;           ask c; check "scaled click" "c 1 99 79|c end" "$answer"
move 0 0;                  ask p; check "scaled first pixel" "p 0 0 0" "$answer"
xdotool mousemove 300 100; ask p; check "right of the scaled window" "p -1 -1 0" "$answer"
stop

# examples/draw.qm4 with the mouse: a left drag paints, a right drag
# erases, the wheel makes the brush larger. Its picture at the end is read
# back from QM4_SNAPSHOT.
if [[ -z $native ]] && command -v convert >/dev/null; then
  (cd "$work" && QM4_SNAPSHOT="$work/draw.png" exec timeout 60 "$qm4" "$here/../../examples/draw.qm4" \
     >"$work/draw-out" 2>&1) &
  qm4_pid=$!
  id=$(timeout 10 xdotool search --sync --name '^QM4 draw$' 2>/dev/null | head -n1)
  [[ -n $id ]] || { echo "FAIL: no draw window"; cat "$work/draw-out"; exit 1; }
  sleep 0.3
  drag() {  # drag BUTTON X0 Y0 X1 Y1
    move "$2" "$3"; xdotool mousedown "$1"; sleep 0.1
    move "$4" "$5"; sleep 0.3; xdotool mouseup "$1"; sleep 0.1
  }
  drag 1 100 60 140 60     # over the black sky
  drag 3 50 150 90 150     # over the house
  move 200 210
  for _ in 1 2 3 4 5; do xdotool click 4; done
  xdotool click 1          # a dot of radius 8 on the grass
  sleep 0.3
  xdotool key --window "$id" Escape 2>/dev/null
  wait "$qm4_pid"
  qm4_pid=""
  pixel() { convert "$work/draw.png" -format "%[hex:p{$1,$2}]" info: 2>/dev/null; }
  check "draw: a left drag paints" "FFFFFF FFFFFF" "$(pixel 120 60) $(pixel 139 61)"
  check "draw: beside the stroke" "000000" "$(pixel 120 70)"
  check "draw: a right drag erases" "000000 AA5533" "$(pixel 70 150) $(pixel 70 140)"
  check "draw: the wheel grew the brush" "FFFFFF 226622" "$(pixel 206 210) $(pixel 210 210)"
fi

[[ $fail == 0 ]] && echo "passed"
exit $fail
