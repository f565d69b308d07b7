#!/usr/bin/env bash
# qm4 --html with a page template of its own beside a copy of the binary, so
# the plain build checks what the command writes and refuses: the program's
# name and text put into the template's slot, the page's default path, -o,
# and each failure with its line and status.
set -u
qm4=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin/web" "$work/src"
cp "$qm4" "$work/bin/qm4"
printf '<p>/*QM4-PROGRAM*/null/*QM4-PROGRAM-END*/</p>\n' >"$work/bin/web/qm4-page.html"
cd "$work/src" || exit 2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# expect STATUS OUTPUT -- ARGS: the status and the whole standard output.
expect() {
  local status=$1 output=$2
  shift 3
  local got
  got=$("$work/bin/qm4" "$@" 2>/dev/null)
  local rc=$?
  [ "$rc" = "$status" ] || fail "$* exited $rc, not $status"
  [ "$got" = "$output" ] || fail "$* printed '$got', not '$output'"
}
# page PATH NAME TEXT: the page holds the program as named and written.
page() {
  local want
  want="<p>/*QM4-PROGRAM*/{\"name\":\"$2\",\"base64\":\"$(printf '%s' "$3" | base64 -w0)\"}/*QM4-PROGRAM-END*/</p>"
  [ "$(cat "$1" 2>/dev/null)" = "$want" ] || fail "$1 holds '$(cat "$1" 2>/dev/null)', not '$want'"
}

# Texts of each length modulo 3, for the padding of their base64, and none.
for text in 'print 1;' 'print 12;' 'print 123;'; do
  printf '%s' "$text" >"a b.qm4"
  expect 0 "wrote a b.html" -- --html "a b.qm4"
  page "a b.html" "a_b.qm4" "$text"
done
: >empty.qm4
expect 0 "wrote empty.html" -- --html empty.qm4
page empty.html empty.qm4 ""
printf 'print 2;\n' >noext
expect 0 "wrote noext.html" -- --html noext
page noext.html noext 'print 2;
'
expect 0 "wrote $work/out.page" -- --html noext -o "$work/out.page"
page "$work/out.page" noext 'print 2;
'
# Refused: a bad command line, a program that does not compile, a page
# that cannot be written, and no template.
expect 2 "usage: qm4 --html FILE [-o PATH]" -- --html
expect 2 "usage: qm4 --html FILE [-o PATH]" -- --html noext -x out
printf 'print (1;\n' >broken.qm4
"$work/bin/qm4" --html broken.qm4 >/dev/null 2>&1
[ $? = 1 ] || fail "a program that does not compile is not refused with status 1"
[ ! -e broken.html ] || fail "a program that does not compile left a page"
expect 1 "qm4 --html: cannot write $work/missing/p.html" -- --html noext -o "$work/missing/p.html"
rm "$work/bin/web/qm4-page.html"
expect 1 "qm4 --html: the page template $work/bin/web/qm4-page.html is missing (make web builds it)" -- --html noext
printf 'no slot here\n' >"$work/bin/web/qm4-page.html"
expect 1 "qm4 --html: $work/bin/web/qm4-page.html is not a page template" -- --html noext

[ "$failures" = 0 ] && echo "qm4 --html: every case passed"
exit $((failures > 0))
