# Sourced by the tests that need a private X server. It makes the scratch
# folder $work, the pid variable qm4_pid of the program under test, and a
# cleanup at exit that ends that program and every Xvfb started, and gives:
#   need_tools TOOL...  exits 77 (skipped), naming the first one missing
#   start_xvfb WIDTHxHEIGHT [DEPTH]
#     starts an Xvfb of that screen size (and depth, 24 unless given) on a
#     free display and exports DISPLAY
#   check WHAT EXPECTED ACTUAL  records a failure in $fail when they differ
skip() { echo "skipped: $*"; exit 77; }
need_tools() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
  done
}
work=$(mktemp -d)
qm4_pid=""
xvfb_pids=()
cleanup() {
  [[ -n $qm4_pid ]] && kill "$qm4_pid" 2>/dev/null
  for p in "${xvfb_pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail=0
check() {
  if [[ $2 != "$3" ]]; then
    echo "FAIL $1: expected [$2], got [$3]"
    fail=1
  fi
}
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
