#!/usr/bin/env bash
# A C program of a user compiled by gcc against the C face and the support
# library, where an install puts them (cmake --install into a scratch
# prefix), and run.
#   user_program.sh BUILD_DIR SOURCE
set -u
build=$(realpath "$1")
source=$(realpath "$2")
command -v gcc >/dev/null || { echo "gcc is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; exit 1; }
[[ -f $work/prefix/include/qm4.h && -f $work/prefix/lib/qm4/libqm4native.a ]] ||
  { echo "the install has no qm4.h or libqm4native.a"; exit 1; }
gcc -std=c99 -Wall -Wextra -Werror -I"$work/prefix/include" -o "$work/program" "$source" \
  -L"$work/prefix/lib/qm4" -lqm4native -lX11 -lXext -lpng -lgif -lstdc++ -lm -lpthread -ldl ||
  exit 1
unset DISPLAY
out=$("$work/program") || { echo "$out"; exit 1; }
[[ $out == "hello=7" ]] || { echo "printed [$out]"; exit 1; }
