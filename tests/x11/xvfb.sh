# Sourced by the tests that need a private X server.
#   start_xvfb WIDTHxHEIGHT [DEPTH]
# starts an Xvfb of that screen size (and depth, 24 unless given) on a free display, adds its process to
# the array xvfb_pids (for the caller's cleanup to kill) and exports DISPLAY.
# It needs $work, a scratch folder, and a `skip` function that exits 77.
xvfb_pids=()
start_xvfb() {
  : >"$work/display"
  # Xvfb picks a free display and writes its number to fd 3.
  Xvfb -displayfd 3 -screen 0 "$1x${2:-24}" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  local pid=$!
  xvfb_pids+=("$pid")
  for _ in $(seq 100); do
    [[ -s $work/display ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [[ -s $work/display ]] || skip "Xvfb did not start: $(head -c 300 "$work/xvfb.log")"
  export DISPLAY=":$(head -n1 "$work/display")"
}
