#!/usr/bin/env bash
# WINPOS and WINSIZ on real X servers (Xvfb): with no window manager, under
# openbox (which takes _NET_MOVERESIZE_WINDOW requests) and under matchbox
# (which does not, so windows are moved by their frames). In each, one
# interactive session finds another program's window (xmessage) and its own
# graphics window by parts of their titles, moves and resizes them, and reads
# the frames back with xwininfo; a title that matches nothing, or matches
# only in other letter case, changes nothing; the stacking order and the
# focused (or active) window stay as they were; nothing is printed on either
# output; and lookups among windows that a helper keeps creating and
# destroying end no process. Exits 77 (skipped) when no Xvfb can start.
#   x11_desktop_test.sh QM4 WINDOW_CHURN_HELPER
set -u
qm4=$1
churn=$2
source "$(dirname "$0")/xvfb.sh"
need_tools Xvfb xdotool xwininfo xprop xmessage openbox matchbox-window-manager
pids=()
stop_all() {
  exec 4>&- 2>/dev/null
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  pids=()
}
cleanup() {
  stop_all
  rm -rf "$work"
}
trap cleanup EXIT

fail=0
scenario=""
check() {  # check WHAT EXPECTED ACTUAL
  if [[ $2 != "$3" ]]; then
    echo "FAIL [$scenario] $1: expected [$2], got [$3]"
    fail=1
  fi
}

# A fresh server for each scenario.
start_server() {
  start_xvfb 800x600
  pids+=("${xvfb_pids[-1]}")
}

# Polls COMMAND until it prints EXPECTED (about 3 s), then prints what it printed last.
settle() {  # settle EXPECTED COMMAND...   (tries: $tries, else 30 of 0.1 s)
  local expected=$1 got=""
  shift
  for _ in $(seq "${tries:-30}"); do
    got=$("$@" 2>/dev/null)
    [[ $got == "$expected" ]] && break
    sleep 0.1
  done
  echo "$got"
}

hex() { printf '0x%x' "$1"; }
managed() { xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -qw "$(hex "$1")" && echo yes; }

# The child of the root that holds window $1: its frame, or itself.
frame_of() {
  local w
  w=$(hex "$1")
  for _ in $(seq 10); do
    local tree parent root
    tree=$(xwininfo -tree -id "$w" 2>/dev/null) || break
    root=$(awk '/Root window id:/{print $4}' <<<"$tree")
    parent=$(awk '/Parent window id:/{print $4}' <<<"$tree")
    [[ -z $parent || $parent == "$root" ]] && break
    w=$parent
  done
  echo "$w"
}
# "x,y widthxheight" of the frame of window $1, in root coordinates.
outer() {
  xwininfo -id "$(frame_of "$1")" |
    awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
         /Width:/{w=$2} /Height:/{h=$2} END{print x "," y " " w "x" h}'
}
stacking() {
  if [[ -n $manager ]]; then
    xprop -root _NET_CLIENT_LIST_STACKING
  else
    xwininfo -root -children | awk '/^ +0x/{print $1}'
  fi
}
focus() {
  if [[ -n $manager ]]; then xdotool getactivewindow; else xdotool getwindowfocus; fi
}

# Sends a line to the session and waits (up to 20 s) until it has printed MARKER.
send() {  # send LINE MARKER
  echo "$1" >&4
  markers+="$2"$'\n'
  for _ in $(seq 400); do
    grep -qx "QM4>$2" "$work/out" 2>/dev/null && return
    sleep 0.05
  done
  echo "FAIL [$scenario] no output $2 after: $1"
  fail=1
}

# The stacking order and the focus are as they were before the first statement.
unchanged() {  # unchanged AFTER-WHAT
  # A window just destroyed may stay in the manager's list for a moment.
  check "stacking order after $1" "$stack_before" "$(settle "$stack_before" stacking)"
  check "focus after $1" "$focus_before" "$(focus)"
}

run_scenario() {  # run_scenario NAME [MANAGER COMMAND...]
  scenario=$1
  shift
  manager=${1:-}
  start_server
  if [[ -n $manager ]]; then
    # A manager starting beside the sanitizer builds may take seconds; one
    # that gave up at once (it could not open the display, seen under heavy
    # load) is started again, up to three times.
    local ready="" attempt manager_pid
    for attempt in 1 2 3; do
      "$@" >"$work/manager.log" 2>&1 &
      manager_pid=$!
      pids+=("$manager_pid")
      for _ in $(seq 150); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && { ready=yes; break; }
        kill -0 "$manager_pid" 2>/dev/null || break
        sleep 0.1
      done
      [[ $ready == yes ]] && break
      sleep 0.5
    done
    if [[ $ready != yes ]]; then
      echo "FAIL [$scenario] the manager did not start ($attempt tries)"
      cat "$work/manager.log" "$work/xvfb.log"
      fail=1
      return
    fi
  fi

  # A menu whose title holds every text the probe is looked up by, made
  # before the probe (so lower in the stacking order): never offered.
  "$churn" --menu "desktop probe menu" >"$work/menu" 2>>"$work/clients.log" &
  pids+=($!)
  local menu=""
  for _ in $(seq 100); do
    menu=$(cat "$work/menu" 2>/dev/null)
    [[ -n $menu ]] && break
    sleep 0.05
  done
  [[ -n $menu ]] || { echo "FAIL [$scenario] no menu window"; fail=1; return; }
  local menu_before
  menu_before=$(outer "$menu")
  xmessage -title "desktop probe" -geometry +5+5 "a probe" 2>>"$work/clients.log" &
  pids+=($!)
  local probe
  probe=$(timeout 10 xdotool search --sync --name '^desktop probe$' 2>/dev/null | head -n1)
  [[ -n $probe ]] || { echo "FAIL [$scenario] no xmessage window"; fail=1; return; }

  # A window whose UTF-8 title differs from its old one: found by the first.
  "$churn" --titled "wide title" "old title" >"$work/titled" 2>>"$work/clients.log" &
  pids+=($!)
  local titled=""
  for _ in $(seq 100); do
    titled=$(cat "$work/titled" 2>/dev/null)
    [[ -n $titled ]] && break
    sleep 0.05
  done
  [[ -n $titled ]] || { echo "FAIL [$scenario] no titled window"; fail=1; return; }
  [[ -n $manager ]] && settle yes managed "$titled" >/dev/null

  rm -f "$work/in"
  mkfifo "$work/in"
  (cd "$work" && exec timeout 60 "$qm4" <"$work/in" >"$work/out" 2>"$work/err") &
  pids+=($!)
  exec 4>"$work/in"
  markers=""
  send 'window 200, 100; print 1;' 1
  local own
  own=$(timeout 10 xdotool search --sync --name '^graphics$' 2>/dev/null | head -n1)
  [[ -n $own ]] || { echo "FAIL [$scenario] no graphics window"; fail=1; return; }
  if [[ -n $manager ]]; then
    check "probe managed" yes "$(settle yes managed "$probe")"
    check "graphics window managed" yes "$(settle yes managed "$own")"
    timeout 5 xdotool windowactivate --sync "$probe" 2>/dev/null
  else
    timeout 5 xdotool windowfocus --sync "$probe" 2>/dev/null
  fi
  sleep 0.3
  local probe_before own_before
  stack_before=$(stacking)
  focus_before=$(focus)
  probe_before=$(outer "$probe")
  own_before=$(outer "$own")
  check "focus set up" "$probe" "$focus_before"

  # Titles that match nothing: a part no title has, and the probe's title
  # in capitals.
  send 'WINPOS "no window has this title", 300, 300; WINSIZ "DESKTOP PROBE", 50, 50; print 2;' 2
  sleep 0.3
  check "probe after no match" "$probe_before" "$(outer "$probe")"
  check "graphics window after no match" "$own_before" "$(outer "$own")"

  # The other program's window: by a part of its title, then by all of it.
  send 'WINPOS "sktop pro", 120, 80; print 3;' 3
  local size=${probe_before#* }
  check "probe moved" "120,80 $size" "$(settle "120,80 $size" outer "$probe")"
  unchanged "moving the probe"
  # An empty text matches the first window of all: the probe, made first.
  send 'WINPOS "", 130, 70; print 31;' 31
  check "probe moved by the empty text" "130,70 $size" "$(settle "130,70 $size" outer "$probe")"
  send 'WINPOS "desktop probe", 120, 80; print 32;' 32
  check "probe moved back" "120,80 $size" "$(settle "120,80 $size" outer "$probe")"
  if [[ $scenario != matchbox ]]; then
    send 'WINSIZ "desktop probe", 260, 140; print 4;' 4
    check "probe resized" "120,80 260x140" "$(settle "120,80 260x140" outer "$probe")"
    unchanged "resizing the probe"
  fi

  # A window by its UTF-8 title, which the old title does not contain.
  local titled_before
  titled_before=$(outer "$titled")
  send 'WINPOS "old title", 10, 10; WINPOS "wide ti", 210, 160; print 33;' 33
  check "titled window moved by its UTF-8 title" "210,160 ${titled_before#* }" \
    "$(settle "210,160 ${titled_before#* }" outer "$titled")"

  # Our own window, by the title of the window statement.
  send 'WINPOS "graphics", 30, 40; print 5;' 5
  check "graphics window moved" "30,40 ${own_before#* }" "$(settle "30,40 ${own_before#* }" outer "$own")"
  if [[ -z $manager ]]; then
    send 'WINSIZ "graphics", 300, 150; print 6;' 6
    check "graphics window resized" "30,40 300x150" "$(settle "30,40 300x150" outer "$own")"
    # Sizes below 1 become 1; coordinates beyond the protocol's range stop at its edge.
    send 'WINSIZ "desktop probe", 0, -5; WINPOS "graphics", -2147483648, 2147483647; print 7;' 7
    check "probe at the smallest size" "120,80 1x1" "$(settle "120,80 1x1" outer "$probe")"
    check "graphics window at the edge" "-32768,32767 300x150" \
      "$(settle "-32768,32767 300x150" outer "$own")"
  fi

  # Lookups among windows that come and go while they are read.
  "$churn" 2 2>>"$work/clients.log" &
  local churn_pid=$!
  pids+=("$churn_pid")
  sleep 0.3
  send 'for (i = 0; i < 300; i++) { WINPOS "churn", 0, 0; WINSIZ "no such title", 5, 5; } print 8;' 8
  wait "$churn_pid" 2>/dev/null
  sleep 0.3

  unchanged "all statements"
  check "the override-redirect menu is never moved or resized" "$menu_before" "$(outer "$menu")"
  send 'print 9;' 9
  check "output: only what print wrote" "$markers" "$(sed -n 's/^QM4>//p' "$work/out")"$'\n'
  check "standard error" "" "$(cat "$work/err")"
  stop_all
}

run_scenario "no manager"
run_scenario openbox openbox --sm-disable
run_scenario matchbox matchbox-window-manager -use_titlebar yes
[[ $fail == 0 ]] && echo "passed"
exit $fail
