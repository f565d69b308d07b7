#!/usr/bin/env bash
# QM4_SNAPSHOT that cannot be written, at every one of many refreshes: once
# in a folder that does not exist, once on a full disk (a file size limit,
# so libpng's own writes fail). Each run says so in exactly one line, goes
# on to the end and leaves no temporary file.
#   snapshot_unwritable.sh QM4
set -u
qm4=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
# Twenty refreshes of pictures of noise, too large for 4 KiB.
cat >noise.qm4 <<'QM4'
w = aOpenWin(200, 200, "noise");
for (i = 0; i < 20; i++) {
  for (y = 0; y < 200; y++) { for (x = 0; x < 200; x++) { aSetPix(w, x, y, aRnd(16777216)); } }
  aWait(10);
}
print 1;
QM4
fail=0
check() {  # check WHAT EXPECTED-ERROR
  if [[ $(cat out) != 1 || $(cat err) != "$2" ]]; then
    echo "FAIL $1: output [$(cat out)], standard error:"; cat err; fail=1
  fi
  if ls "$work"/*/*.tmp* "$work"/*.tmp* >/dev/null 2>&1; then echo "FAIL $1: a temporary file was left"; fail=1; fi
}
env -u DISPLAY QM4_CLOCK=virtual QM4_SNAPSHOT="$work/gone/picture.png" "$qm4" noise.qm4 >out 2>err
check "missing folder" "QM4_SNAPSHOT: cannot write $work/gone/picture.png"
mkdir full
# A file size limit makes a write past it fail as on a full disk; the
# signal it sends is ignored, as the shell passes that on.
bash -c 'trap "" XFSZ; ulimit -f 4; exec env -u DISPLAY QM4_CLOCK=virtual QM4_SNAPSHOT="$1" "$2" noise.qm4' \
  - "$work/full/picture.png" "$qm4" >out 2>err
check "full disk" "QM4_SNAPSHOT: cannot write $work/full/picture.png"
[[ $fail == 0 ]] && echo "passed"
exit $fail
