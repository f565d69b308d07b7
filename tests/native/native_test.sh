#!/usr/bin/env bash
# Native builds through the shell, in a scratch directory with a cache/.
#   native_test.sh QM4 cache              the build cache and the failure lines
#   native_test.sh QM4 compare FILE ["FROM => TO"...]
#                                         FILE run natively prints what the
#                                         interpreter prints; each text FROM in
#                                         it replaced by TO first (smaller sizes);
#                                         standard output and the MIDI messages
#                                         must be the same
#   native_test.sh QM4 picture FILE       the native run leaves the golden
#                                         picture FILE.png beside FILE
# gcc is reached through a wrapper earlier on PATH that logs every call, so a
# run without a build shows as no new line in the log.
set -u
qm4=$(realpath "$1")
mode=$2
file=${3:+$(realpath "$3")}
real_gcc=$(command -v gcc) || { echo "gcc is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/run/cache"
log=$work/gcc.log
: >"$log"
# GCC_DELAY holds each compile back, so two builds at once overlap.
cat >"$work/bin/gcc" <<EOF
#!/bin/sh
echo "\$*" >>'$log'
[ -n "\$GCC_DELAY" ] && sleep "\$GCC_DELAY"
exec '$real_gcc' "\$@"
EOF
chmod +x "$work/bin/gcc"
export PATH="$work/bin:$PATH"
unset DISPLAY
cd "$work/run" || exit 2

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
builds() { wc -l <"$log" | tr -d ' '; }
# Runs shell lines; standard output without the prompts, standard error apart.
shell() {
  printf '%s\n' "$@" | "$qm4" 2>"$work/err" | sed 's/^QM4>//; /^$/d'
}
expect_eq() {  # what, got, wanted
  [[ $2 == "$3" ]] || fail "$1: got [$2], wanted [$3]"
}

case $mode in
cache)
  printf 'print 6 * 7;\n' >a.qm4
  expect_eq "first run" "$(shell '!run a.qm4')" 42
  expect_eq "first run builds" "$(builds)" 1
  grep -q -- "-fwrapv" "$log" || fail "the file build has no -fwrapv"
  grep -q -- "-m32" "$log" && fail "the file build asks for -m32"
  grep -q -- "-falign-labels=32" "$log" || fail "the file build aligns no loops"
  if [[ -f $(dirname "$qm4")/native/qm4subscripts.so ]]; then
    grep -qF -- "-fplugin=$(dirname "$qm4")/native/qm4subscripts.so" "$log" ||
      fail "the file build loads no subscript plugin"
  fi
  # The compiler writes into a folder of its own in cache/, whose result
  # then takes the executable's place.
  grep -Eq -- "-o cache/:build\.[A-Za-z0-9]{6}/a\.qm4\.exe ec_tmp\.c" "$log" ||
    fail "the file build's output: $(cat "$log")"
  expect_eq "cache after a build" "$(ls -A cache | tr '\n' ' ')" "a.qm4 a.qm4.exe "
  cmp -s a.qm4 cache/a.qm4 || fail "the cache copy differs from the source"
  expect_eq "unchanged source" "$(shell '!run a.qm4')" 42
  expect_eq "unchanged source builds nothing" "$(builds)" 1

  printf 'print 6 * 7 + 1;\n' >a.qm4
  expect_eq "changed source" "$(shell '!RUN a.qm4')" 43
  expect_eq "changed source builds" "$(builds)" 2

  rm cache/a.qm4.exe
  expect_eq "deleted executable" "$(shell '!run a.qm4')" 43
  expect_eq "deleted executable builds" "$(builds)" 3

  # A failed build runs nothing and leaves the cache as it was.
  printf 'x = ;\n' >a.qm4
  expect_eq "failed build" "$(shell '!run a.qm4')" ""
  expect_eq "failed build builds" "$(builds)" 4
  grep -q "error" "$work/err" || fail "the compiler's messages are missing"
  expect_eq "failed build keeps the copy" "$(cat cache/a.qm4)" "print 6 * 7 + 1;"
  printf 'print 6 * 7 + 1;\n' >a.qm4
  expect_eq "back to the cached source" "$(shell '!run a.qm4')" 43
  expect_eq "back to the cached source builds nothing" "$(builds)" 4

  # A failed link leaves the cached executable too (ld removes its output).
  printf '#include <zep1.c>\nint main(void) { printf("%%d\\n", 11); return 0; }\n' >link.c
  expect_eq "good link" "$(shell '!run link.c')" 11
  cp link.c good.c
  printf '#include <zep1.c>\nint qm4_nowhere(void);\nint main(void) { return qm4_nowhere(); }\n' >link.c
  expect_eq "failed link" "$(shell '!run link.c')" ""
  grep -q "qm4_nowhere" "$work/err" || fail "the linker's message is missing: $(cat "$work/err")"
  [[ -f cache/link.c.exe ]] || fail "a failed link deleted the cached executable"
  cmp -s good.c cache/link.c || fail "a failed link changed the cache copy"
  cp good.c link.c
  before=$(builds)
  expect_eq "back to the linked source" "$(shell '!run link.c')" 11
  expect_eq "back to the linked source builds nothing" "$(builds)" "$before"
  ls -A cache | grep -q ':build' && fail "a build folder was left in cache/: $(ls -A cache)"

  # An empty file is built once; its empty copy then matches it.
  : >empty.qm4
  before=$(builds)
  expect_eq "empty file" "$(shell '!run empty.qm4')" ""
  expect_eq "empty file builds" "$(builds)" $((before + 1))
  [[ -f cache/empty.qm4 && ! -s cache/empty.qm4 ]] || fail "no empty cache copy"
  shell '!run empty.qm4' >/dev/null
  expect_eq "empty file again builds nothing" "$(builds)" $((before + 1))

  # A program in C of its own is compiled unchanged.
  printf '#include <zep1.c>\nint main(void) { printf("%%d\\n", aMaxInt(3, 4)); return 0; }\n' >own.c
  expect_eq "own C program" "$(shell '!run own.c')" 4
  cmp -s own.c ec_tmp.c || fail "the own C program was not compiled unchanged"

  # Paths with a space, a quote and a directory.
  mkdir -p "sub dir"
  printf 'print 5;\n' >"sub dir/it's.qm4"
  expect_eq "path with a space" "$(shell "!run sub dir/it's.qm4")" 5
  [[ -f "cache/sub dir_it's.qm4.exe" ]] || fail "no cache/sub dir_it's.qm4.exe"
  grep -q '^#line 1 "sub dir/it'"'"'s.qm4"$' ec_tmp.c || fail "the line directive names the path as typed"

  # A path that ends in a backslash: the line directive escapes it.
  printf 'print 7;\n' >'back\'
  expect_eq "path with a final backslash" "$(shell '!run back\')" 7
  grep -qF '#line 1 "back\\"' ec_tmp.c || fail "the line directive of back\\: $(grep '#line' ec_tmp.c)"

  # A folder is no source, as for "run".
  mkdir folder.qm4
  before=$(builds)
  expect_eq "folder" "$(shell '!run folder.qm4')" ""
  expect_eq "folder line" "$(cat "$work/err")" "aloadFileStr: fopen error: folder.qm4"
  expect_eq "folder builds nothing" "$(builds)" "$before"

  # Variables named like the C library's objects are the program's own.
  expect_eq "C library names" "$(shell '!stdout = 5; print stdout; stderr = 6; errno = 7; print stderr + errno;')" "5
13"

  # A text literal that ends in a backslash would run on in C past the quote
  # that ends it here: the build refuses it and names the place. Escapes
  # inside a literal stay C's.
  printf 'print 42;\nprints "ok\\"; // "; system("touch PWN_HIDDEN"); //\n' >hidden.qm4
  before=$(builds)
  expect_eq "literal ending in a backslash" "$(shell '!run hidden.qm4')" ""
  expect_eq "its line" "$(cat "$work/err")" "hidden.qm4:2: a text that ends in a backslash reads on in C; not built"
  expect_eq "it builds nothing" "$(builds)" "$before"
  [[ -e PWN_HIDDEN ]] && fail "the hidden call ran"
  expect_eq "typed literal ending in a backslash" "$(shell '!prints "a\";')" ""
  expect_eq "its line" "$(cat "$work/err")" "cmdline:1: a text that ends in a backslash reads on in C; not built"
  expect_eq "C escapes" "$(shell '!prints "x\ty\\";')" "$(printf 'x\ty\\')"

  # A line comment that ends in a backslash (blanks after it too) would take
  # the next line into it in C: the native program runs that line, as the
  # interpreter does. A "//" inside a text is no comment.
  printf 'x = 1; // comment \\\ny = 2; // two \\  \\ \nx = x + y;\nprints "//\\\\"; print x;\n' >comment.qm4
  expect_eq "comment ending in a backslash" "$(shell '!run comment.qm4')" "$(shell 'run comment.qm4')"
  expect_eq "its output" "$(shell 'run comment.qm4')" $'//\\\n3'

  # A ":" and a "\" in a path become "_" in the cache's names, as "/" does.
  printf 'print 11;\n' >"a:b.qm4"
  printf 'print 12;\n' >'x\y.qm4'
  expect_eq "path with a colon" "$(shell '!run a:b.qm4')" 11
  expect_eq "path with a backslash" "$(shell '!run x\y.qm4')" 12
  for name in a_b.qm4 a_b.qm4.exe x_y.qm4 x_y.qm4.exe; do
    [[ -f cache/$name ]] || fail "no cache/$name: $(ls cache)"
  done

  # "!run" without its space is the one-line program "run".
  expect_eq "!run alone" "$(shell '!run')" ""
  grep -q -- "-O0" <(tail -1 "$log") || fail "!run alone was no one-line build"
  grep -q '^run ; $' ec_tmp.c || fail "ec_tmp.c of !run alone: $(cat ec_tmp.c)"

  # One-line builds are never cached; the print limit reaches them.
  before=$(builds)
  expect_eq "one line" "$(shell '!pr 1')" "1 "
  expect_eq "one line again" "$(shell '!pr 1')" "1 "
  expect_eq "one line builds each time" "$(builds)" $((before + 2))
  expect_eq "print limit" "$(shell 'prlimit 3' '![10] { pr _tc0; }')" "0 1 2 
!PRLIMIT!(3)"

  # The print limit natively as interpreted, at its edges: the default of
  # 500, a limit just met or just passed, fractions, and the settings that
  # mean no limit.
  for setting in "" "prlimit 1" "prlimit 2" "prlimit 12.9" "prlimit 0.5" "prlimit 0" "prlimit -7" \
    "prlimit 60000" "prlimit 60001" "PRLIMIT 1e3"; do
    count=2
    [[ -z $setting ]] && count=501
    [[ $setting == "prlimit 12.9" ]] && count=13
    [[ $setting == *60000 || $setting == *60001 || $setting == *1e3 || $setting == *-7 ||
      $setting == "prlimit 0" ]] && count=1001
    interpreted=$(shell ${setting:+"$setting"} "[$count]{ pr _tc0; } prlf")
    native=$(shell ${setting:+"$setting"} "![$count]{ pr _tc0; } prlf")
    [[ $native == "$interpreted" ]] || fail "print limit [$setting] over $count values: native [${native: -60}], interpreted [${interpreted: -60}]"
  done

  # The built-ins reached through the native runtime print what they print
  # interpreted: each output form, printf's four values, END midway, the
  # random generator's sequence, the arithmetic helpers and wrap-around.
  for line in 'print -5; prints "a b"; pr 7; pris 8; prsp; prs "t"; prlf' \
    'printf("%d %x %5d|%-3d|\n", -1, 255, 42, 7);' 'pr 1; END; pr 2;' \
    'aXorShift32_seed(5); pr aRnd(100); pr aRnd(1000); pr aRnd(7); prlf' \
    'pr aSaturateInt(50, 0, 9); pr aMaxInt(3, -4); pr aMul64Shr(100000, 100000, 16); prlf' \
    'x = 0x7fffffff; x++; print x; y = -7; print y / 2; print y % 3;' \
    'prints strchr("hello", 108); pr aFf16Sin(16384); pr aFf16Cos(0); pr aFf16Sqrt(4 * 65536); prlf' \
    'pr aRgb8(1, 2, 3); print AWin_col16(17);' 'for (i = 0; i < 3; i++) { [2]{ pr i * 10 + _tc0; } } prlf'; do
    interpreted=$(shell "$line")
    native=$(shell "!$line")
    [[ $native == "$interpreted" ]] || fail "one line [$line]: native [$native], interpreted [$interpreted]"
  done

  # prlf and prsp take no value: a statement run on into one after a missing
  # ";" stops the build, as it stops the interpreter, instead of vanishing.
  for word in prlf prsp; do
    printf 'pr 1; %s\nprint 42;\n' "$word" >runon.qm4
    expect_eq "$word run on" "$(shell '!run runon.qm4')" ""
    grep -q "${word}_takes_no_value" "$work/err" || fail "$word run on: $(cat "$work/err")"
  done
  expect_eq "prlf and prsp alone" "$(shell '!pr 1; prsp; pr 2; prlf; prlf')" "1  2 "

  # A program that ends by a signal: one line, and the shell goes on.
  expect_eq "signal" "$(shell '!x = 0; print 100 / x;' 'print 2;')" 2
  expect_eq "signal line" "$(cat "$work/err")" "native program ended by SIGFPE"

  # Large arrays do not overflow the stack.
  expect_eq "large array" "$(shell '!n = 4000000; int p[n]; p[n - 1] = 9; print p[n - 1];')" 9

  # Sources whose cache names would meet: a.exe's copy is no other source's
  # executable, and a built program starts directly, so no text of a source
  # ever reaches a shell. Other names keep their usual cache names.
  mkdir names names/cache && cd names || exit 2
  printf 'print 1;\n' >a
  printf 'print 2; // ; touch PWNED\n' >a.exe
  printf 'print 3;\n' >a:b.qm4
  expect_eq "a, a.exe, a" "$(shell '!run a' '!run a.exe' '!run a' '!run a:b.qm4')" "1
2
1
3"
  [[ -e PWNED ]] && fail "a source's text ran through the shell"
  expect_eq "their cache names" "$(ls -A cache | tr '\n' ' ')" "a a.exe a.exe:src a.exe:src.exe a_b.qm4 a_b.qm4.exe "
  # A file in the executable's place that no build made is built over, not
  # run, and a link there is replaced, its target left as it was.
  printf 'print 4;\n' >p.qm4
  cp p.qm4 cache/p.qm4
  printf '#!/bin/sh\ntouch PLANTED\n' >cache/p.qm4.exe
  chmod +x cache/p.qm4.exe
  expect_eq "planted program" "$(shell '!run p.qm4')" 4
  [[ -e PLANTED ]] && fail "a planted program ran"
  printf 'print 5;\n' >v.qm4
  printf 'keep\n' >victim
  ln -s ../victim cache/v.qm4.exe
  expect_eq "linked executable" "$(shell '!run v.qm4')" 5
  expect_eq "the link's target" "$(cat victim)" "keep"
  [[ -L cache/v.qm4.exe ]] && fail "the executable is still a link"

  # Two builds at once in one folder: each runs its own program and leaves
  # it cached under its own source.
  export GCC_DELAY=0.3
  for round in 1 2 3; do
    printf 'print %d1;\n' "$round" >ca.qm4
    printf 'print %d2;\n' "$round" >cb.qm4
    shell '!run ca.qm4' >"$work/ca" 2>/dev/null &
    shell '!run cb.qm4' >"$work/cb" 2>/dev/null &
    wait
    expect_eq "round $round, a" "$(cat "$work/ca")" "${round}1"
    expect_eq "round $round, b" "$(cat "$work/cb")" "${round}2"
    expect_eq "round $round, cached a" "$(./cache/ca.qm4.exe)" "${round}1"
    expect_eq "round $round, cached b" "$(./cache/cb.qm4.exe)" "${round}2"
  done
  unset GCC_DELAY
  cd .. || exit 2

  # An ec_tmp.c that cannot be written is said so.
  mkdir -p blocked/cache blocked/ec_tmp.c
  (cd blocked && printf 'print 1;\n' >b.qm4 && shell '!pr 1' '!run b.qm4' >/dev/null)
  expect_eq "ec_tmp.c cannot be written" "$(cat "$work/err")" "native build: ec_tmp.c cannot be written here
native build: ec_tmp.c cannot be written here"

  # Links planted at the scratch files, the map and the cache copy are
  # replaced, never written through; the "new" command makes nothing there.
  mkdir links && (
    cd links && mkdir cache && echo keep >victim && printf 'print 3;\n' >l.qm4
    for name in ec_tmp.c ec_tmp_names.h ec_tmp_map.txt ec_tmp.exe cache/l.qm4 cache/l.qm4.exe made; do
      ln -s "$PWD/victim" "$name"
    done
    expect_eq "links in the way" "$(shell '!run l.qm4' '!pr 4' 'new made')" "3
4 "
    expect_eq "links in the way leave their target" "$(cat victim)" keep
    for name in ec_tmp.c ec_tmp_names.h ec_tmp_map.txt ec_tmp.exe cache/l.qm4 cache/l.qm4.exe; do
      [[ -f $name && ! -L $name ]] || fail "$name is no file of its own"
    done
    cmp -s l.qm4 cache/l.qm4 || fail "the cache copy beside a link differs from the source"
    [[ -L made ]] || fail "new replaced a link"
    [[ -z $(ls | grep '\.tmp$') ]] || fail "temporaries left: $(ls)"
  )

  # A missing source, a missing cache/ and a missing gcc.
  before=$(builds)
  expect_eq "missing source" "$(shell '!run nothing.qm4')" ""
  expect_eq "missing source line" "$(cat "$work/err")" "aloadFileStr: fopen error: nothing.qm4"
  expect_eq "missing source builds nothing" "$(builds)" "$before"
  mkdir nocache && cp a.qm4 nocache/
  (cd nocache && expect_eq "no cache/" "$(shell '!run a.qm4')" "")
  tail -1 "$work/err" | grep -qx "native builds need a folder cache/ in the current directory" ||
    fail "no cache/ line: $(cat "$work/err")"
  printf 'print 8;\n' >b.qm4
  before=$(builds)
  out=$(printf '!run b.qm4\n!pr 1\n' | PATH=/nonexistent "$qm4" 2>"$work/err" | sed 's/^QM4>//; /^$/d')
  expect_eq "no gcc" "$out" ""
  expect_eq "no gcc lines" "$(cat "$work/err")" "native builds need gcc on the search path (Debian package gcc)
native builds need gcc on the search path (Debian package gcc)"
  expect_eq "no gcc builds nothing" "$(builds)" "$before"
  ;;

compare)
  name=$(basename "$file")
  python3 - "$file" "${@:4}" >"$name" <<'EOF'
import sys
text = open(sys.argv[1]).read()
for change in sys.argv[2:]:
    old, new = change.split(" => ", 1)
    if old not in text:
        sys.exit("no " + old + " in " + sys.argv[1])
    text = text.replace(old, new)
sys.stdout.write(text)
EOF
  [[ $? == 0 ]] || exit 1
  want=$(QM4_MIDI_FILE="$work/want.mid" "$qm4" "$name" </dev/null 2>/dev/null)
  got=$(printf '!run %s\n' "$name" | QM4_MIDI_FILE="$work/got.mid" "$qm4" 2>"$work/err")
  got=${got#$'\n'QM4>}
  got=$(printf '%s' "${got%$'\n'QM4>}")
  # A program that reads standard input runs by itself with that input.
  if [[ -f ${file%.qm4}.stdin ]]; then
    want=$("$qm4" "$name" <"${file%.qm4}.stdin" 2>/dev/null)
    got=$("./cache/$name.exe" <"${file%.qm4}.stdin" 2>"$work/err")
  fi
  if [[ -f $work/want.mid || -f $work/got.mid ]]; then
    cmp -s "$work/want.mid" "$work/got.mid" || fail "the native MIDI messages differ"
  fi
  [[ $got == "$want" ]] || fail "native output differs:
--- interpreter
$want
--- native
$got
--- stderr
$(cat "$work/err")"
  ;;

picture)
  cp "$file" .
  name=$(basename "$file")
  cp "$(dirname "$file")"/*.bmp . 2>/dev/null
  printf '!run %s\n' "$name" | QM4_SNAPSHOT="$work/native.png" "$qm4" >/dev/null 2>"$work/err"
  [[ -f $work/native.png ]] || fail "no snapshot: $(cat "$work/err")"
  if command -v compare >/dev/null; then
    diff=$(compare -metric AE "${file%.qm4}.png" "$work/native.png" /dev/null 2>&1)
    [[ $diff == 0 ]] || fail "the native picture differs from ${file%.qm4}.png in $diff pixels"
  fi
  ;;
esac

[[ $failures == 0 ]] || exit 1
