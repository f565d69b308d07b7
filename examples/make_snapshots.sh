#!/usr/bin/env bash
# Makes the pictures of the examples: runs each one in a real window under
# Xvfb with QM4_SNAPSHOT naming NAME.png, plays a few keys with xdotool and
# ends it with Esc ("pause" waits a second), so the picture is the window as the program left it.
# The game's whole run is recorded as game.gif too (QM4_GIF).
#   examples/make_snapshots.sh [path/to/qm4]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
qm4=$(realpath "${1:-$here/../build/qm4}")
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"

play() {  # play NAME TITLE KEYS...
  local name=$1 title=$2
  shift 2
  (cd "$here" && QM4_SNAPSHOT="$here/$name.png" exec "$qm4" "$name.qm4" >/dev/null) &
  local pid=$! id
  id=$(xdotool search --sync --name "^$title\$" | head -n1)
  sleep 0.5
  for key in "$@"; do
    if [[ $key == pause ]]; then sleep 1; continue; fi
    xdotool key --window "$id" "$key" 2>/dev/null
    sleep 0.05
  done
  sleep 0.5
  xdotool key --window "$id" Escape 2>/dev/null
  wait $pid
}

# The game is also recorded as the animated GIF at the top of the README.
QM4_GIF="$here/game.gif" play game "QM4 diamonds" Right Right Down Down Down Down Right Right Right Right Right \
  Down Down Down Down Right Right Right Up Up Up Up Up Up Up Right Right
play draw "QM4 draw" 2 Left Left Left Left Left Up Up Up Up Up Up 4 Right Right Right Right Right \
  Right Right Right o 6 space Down Down Down Down space Down Down Down Down Left Left Left Left \
  Left Left Left r 3 Up Up Up Up
play text "QM4 text" pause pause pause
echo "pictures written to $here"
