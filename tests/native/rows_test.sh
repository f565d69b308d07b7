#!/usr/bin/env bash
# Every row of the table of built-ins runs natively, or says why it has no
# native form.
#   rows_test.sh QM4 ROWS PROGRAM...
# ROWS is the build's builtin_rows.txt (name|twin|form|fewest|most|native|
# reason, one row a line). Each name and twin of a row with a native form
# must be called by one of the PROGRAMs, which the native tests run natively
# against the interpreter, or be one of the few run below: one whose output
# changes from run to run (checked by its shape), and aBitBlt, whose array
# a native program cannot pass (checked as far as the runtime's fault).
set -u
qm4=$(realpath "$1")
rows=$2
shift 2
programs=("$@")
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

declare -A alone=(
  [aPrintTime]='aPrintTime();'
  [aBitBlt]='w = aOpenWin(8, 8, "w"); aBitBlt(w, 2, 2, 0, 0, 0);'
)
declare -A shape=([aPrintTime]='^time: [0-9]+\.[0-9]{3}\[sec\]$')

count=0
while IFS='|' read -r name twin form fewest most native reason; do
  count=$((count + 1))
  if [[ $native == NO_NATIVE ]]; then
    [[ -n $reason ]] || fail "$name has no native form and gives no reason"
    continue
  fi
  for word in $name $twin; do
    [[ -n ${alone[$word]-} ]] && continue
    grep -qw -- "$word" "${programs[@]}" || fail "no program run natively calls $word"
  done
done <"$rows"
[[ $count -gt 10 ]] || fail "only $count rows in $rows"

command -v gcc >/dev/null || { echo "gcc is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/cache"
cd "$work" || exit 2
unset DISPLAY
for word in "${!alone[@]}"; do
  printf '%s\n' "${alone[$word]}" >"$word.qm4"
  want=$("$qm4" "$word.qm4" 2>/dev/null </dev/null)
  got=$(printf '!run %s\n' "$word.qm4" | "$qm4" 2>"$work/err" | sed 's/^QM4>//; /^$/d')
  if [[ -n ${shape[$word]-} ]]; then
    [[ $got =~ ${shape[$word]} ]] || fail "$word natively printed [$got]: $(cat "$work/err")"
  else
    [[ $got == "$want" ]] || fail "$word natively printed [$got], the interpreter [$want]"
  fi
done
[[ $failures == 0 ]] || exit 1
