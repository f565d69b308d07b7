#!/usr/bin/env bash
# Minimises the corpora of a fuzz run back into the repository: for each
# target, the inputs of tests/fuzz/corpus/TARGET and BUILD_DIR/corpus/TARGET
# that together reach all their coverage replace tests/fuzz/corpus/TARGET,
# so the next run, on any machine, continues where this one stopped.
#   merge_corpora.sh BUILD_DIR [TARGET...]
set -u
build=$(realpath "$1")
shift
here=$(dirname "$(realpath "$0")")
targets=("$@")
if [[ ${#targets[@]} == 0 ]]; then
  for corpus in "$build"/corpus/*/; do targets+=("$(basename "$corpus")"); done
fi
status=0
for target in "${targets[@]}"; do
  fuzzer=$build/tests/fuzz/fuzz_$target
  kept=$here/corpus/$target
  [[ -x $fuzzer && -d $build/corpus/$target ]] || { echo "$target: no fuzzer or corpus in $build"; status=1; continue; }
  mkdir -p "$kept"
  merged=$(mktemp -d)
  # The inputs' own output is dropped, as in the fuzzing run: a program that
  # prints a padding of a billion spaces must not fill the disk with the log.
  if "$fuzzer" -merge=1 -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 "$merged" "$kept" "$build/corpus/$target" \
       </dev/null >"$build/merge-$target.log" 2>&1; then
    rm -f "$kept"/*
    cp "$merged"/* "$kept"/ 2>/dev/null
    echo "$target: $(ls "$kept" | wc -l) inputs, $(du -sh "$kept" | cut -f1)"
  else
    echo "$target: merge failed, see $build/merge-$target.log"
    status=1
  fi
  rm -rf "$merged"
done
exit $status
