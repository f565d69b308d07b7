#!/usr/bin/env bash
# Real windows under Xvfb: size, title and size hints, the painted buffer,
# key codes sent with xdotool (F12 writes a picture and no code), the close
# box (WM_DELETE_WINDOW) while the program goes on, and a window that the
# program closes itself. Exits 77 (skipped) when no Xvfb can start.
#   x11_window_test.sh QM4 WM_DELETE_HELPER [native]
# With "native" the program is built with "!run" and runs as a native
# program, which must behave as the interpreter does.
set -u
qm4=$1
wm_delete=$2
native=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb.sh"
need_tools Xvfb xdotool xwininfo

start_xvfb 640x480

cp "$here/keys.qm4" "$work/"
if [[ -n $native ]]; then
  mkdir "$work/cache"
  (cd "$work" && printf '!run keys.qm4\n' | exec timeout 60 "$qm4" >"$work/shell-out" 2>"$work/err") &
else
  (cd "$work" && exec timeout 40 "$qm4" keys.qm4 >"$work/out" 2>"$work/err") &
fi
qm4_pid=$!

# (The native build compiles first.)
id=$(timeout 30 xdotool search --sync --name '^qm4 x11 keys$' 2>/dev/null | head -n1)
[[ -n $id ]] || { echo "FAIL: no window titled 'qm4 x11 keys'"; cat "$work/out" "$work/err"; exit 1; }
sleep 0.3
info=$(xwininfo -id "$id")
check "client width" 200 "$(awk '/Width:/{print $2}' <<<"$info")"
check "client height" 120 "$(awk '/Height:/{print $2}' <<<"$info")"
hints=$(xprop -id "$id" WM_NORMAL_HINTS _NET_WM_NAME 2>/dev/null)
grep -q 'minimum size: 200 by 120' <<<"$hints" || { echo "FAIL minimum size: $hints"; fail=1; }
grep -q 'maximum size: 200 by 120' <<<"$hints" || { echo "FAIL maximum size: $hints"; fail=1; }
grep -q '_NET_WM_NAME.*"qm4 x11 keys"' <<<"$hints" || { echo "FAIL _NET_WM_NAME: $hints"; fail=1; }
if command -v import >/dev/null; then
  import -window "$id" "$work/shot.png" 2>/dev/null
  check "painted pixel" FF0000 "$(convert "$work/shot.png" -format '%[hex:p{25,25}]' info: 2>/dev/null)"
  check "painted background" 000000 "$(convert "$work/shot.png" -format '%[hex:p{100,100}]' info: 2>/dev/null)"
fi

for key in Right Up Return a shift+a F1 Shift_L F12 Tab BackSpace Left Down space asciitilde \
  Prior Next End Home Insert Delete Escape; do
  xdotool key --window "$id" "$key" 2>/dev/null
  sleep 0.1
done
sleep 0.5
"$wm_delete" "$id"
# The first window is going away meanwhile, and a search that meets a
# window vanishing under it dies of BadWindow: search again, for up to 10 s.
id2=""
for _ in $(seq 50); do
  id2=$(xdotool search --name '^qm4 x11 second$' 2>/dev/null | head -n1)
  [[ -n $id2 ]] && break
  sleep 0.2
done
[[ -n $id2 ]] || { echo "FAIL: the program did not go on to its second window"; fail=1; }
# The second window shows its own picture while the program waits.
if [[ -n $id2 ]] && command -v import >/dev/null; then
  painted=""
  for _ in $(seq 10); do
    sleep 0.1
    # (A window that goes while it is read can leave import waiting.)
    timeout 5 import -window "$id2" "$work/shot2.png" 2>/dev/null || continue
    painted=$(convert "$work/shot2.png" -format '%[hex:p{50,25}]' info: 2>/dev/null)
    [[ $painted == 00FF00 ]] && break
  done
  check "second window painted" 00FF00 "$painted"
fi
check "first window gone" "" "$(xdotool search --name '^qm4 x11 keys$' 2>/dev/null)"
# The second window goes when the program closes it, not when it ends.
gone=""
for _ in $(seq 40); do
  [[ -z $(xdotool search --name '^qm4 x11 second$' 2>/dev/null) ]] && { gone=yes; break; }
  sleep 0.1
done
kill -0 "$qm4_pid" 2>/dev/null || gone="only at the end"
check "second window gone while the program goes on" yes "$gone"
wait "$qm4_pid"
status=$?
qm4_pid=""
check "exit status" 0 "$status"
# The shell's prompts around the native program's output.
[[ -n $native ]] && sed -e 's/QM4>//g' -e '/^$/d' "$work/shell-out" >"$work/out"
check "output" "$(printf '%s\n' 1 4133 4134 10 97 65 9 8 4132 4135 32 126 4128 4129 4130 4131 4136 4137 27 \
  1 0 1 1)" "$(cat "$work/out")"
check "second window closed by the program" "" "$(xdotool search --name '^qm4 x11 second$' 2>/dev/null)"
check "F12 picture" "PNG 200x120" "$(identify -format '%m %wx%h' "$work/qm4-0000.png" 2>&1)"
check "F12 line" "F12: wrote $work/qm4-0000.png" "$(cat "$work/err")"
[[ $fail == 0 ]] && echo "passed"
exit $fail
