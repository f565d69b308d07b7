#!/usr/bin/env bash
# `cmake --install` into a scratch prefix: the interpreter, the native build's
# support files (a native line builds and runs from the prefix alone), the
# manual page qm4(1) with every name --help lists, and the documentation and
# examples in share/doc/qm4 (an installed example runs there as in the tree).
#   install_test.sh BUILD_DIR SOURCE_DIR
set -u
build=$(realpath "$1")
source=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/log" 2>&1 || { echo "FAIL: cmake --install:"; cat "$work/log"; exit 1; }
fail=0
for file in bin/qm4 lib/qm4/libqm4native.a share/qm4/native/ec_inc0.c share/qm4/native/ec_inc1.c \
    share/qm4/native/zep1/zep1.c share/man/man1/qm4.1 share/doc/qm4/README.md \
    share/doc/qm4/LANGUAGE.md share/doc/qm4/ARCHITECTURE.md share/doc/qm4/examples/README.md \
    share/doc/qm4/examples/house.bmp; do
  [[ -s $prefix/$file ]] || { echo "FAIL: $file is not installed"; fail=1; }
done
for example in "$source"/examples/*.qm4; do
  [[ -f $prefix/share/doc/qm4/examples/$(basename "$example") ]] ||
    { echo "FAIL: examples/$(basename "$example") is not installed"; fail=1; }
done

# The page: a manual page whose every option, command and variable is one of --help's.
page=$prefix/share/man/man1/qm4.1
head -n1 "$page" | grep -q '^\.TH QM4 1 ' || { echo "FAIL: $page does not start as a manual page"; fail=1; }
while IFS= read -r name; do
  roff=$(sed -e 's/\\/\\e/g' -e 's/-/\\-/g' <<<"$name")
  grep -qxF ".B $roff" "$page" || { echo "FAIL: the manual page lacks [$name]"; fail=1; }
done < <("$prefix/bin/qm4" --help | sed -n 's/^  \([^ ].*[^ ]\)  \+.*/\1/p' | sed 's/ *$//')
if command -v man >/dev/null; then
  MANWIDTH=80 man -l "$page" 2>&1 | grep -q 'QM4_CLOCK=virtual' || { echo "FAIL: man does not show the page"; fail=1; }
fi

# An installed example, run where it lies.
out=$(cd "$prefix/share/doc/qm4/examples" && env -u DISPLAY QM4_CLOCK=virtual "$prefix/bin/qm4" picture.qm4 2>&1)
[[ $out == "$(cat "$source/tests/examples/picture.expected")" ]] ||
  { echo "FAIL: the installed picture.qm4 printed [$out]"; fail=1; }

# A native line from the prefix alone (when gcc is there).
if command -v gcc >/dev/null; then
  mkdir -p "$work/run/cache"
  out=$(cd "$work/run" && printf '!pr 6 * 7\n' | "$prefix/bin/qm4" 2>&1 | tr -d '\n')
  [[ $out == *"42"* ]] || { echo "FAIL: a native line from the prefix printed [$out]"; fail=1; }
fi
[[ $fail == 0 ]] && echo "passed"
exit $fail
