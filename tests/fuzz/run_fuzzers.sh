#!/usr/bin/env bash
# Runs every fuzz target side by side for the given number of seconds.
#   run_fuzzers.sh BUILD_DIR SECONDS [TARGET...]
# FUZZ_WORKERS (default 1) is the number of processes per target; more than
# one runs libFuzzer's fork mode, the workers sharing one corpus.
# Corpora live in BUILD_DIR/corpus/TARGET and are seeded from the program
# tests and from the minimised corpora kept in tests/fuzz/corpus/TARGET
# (make fuzz-merge folds a run's findings of coverage back into those), and
# for the shell from seeds/shell: several lines per input that reassign
# literals and use the windows. A finding is written to BUILD_DIR/findings/
# and makes the script fail. Each target's log is BUILD_DIR/fuzz-TARGET.log.
set -u
build=$(realpath "$1")
seconds=$2
workers=${FUZZ_WORKERS:-1}
shift 2
targets=("$@")
[[ ${#targets[@]} == 0 ]] && targets=(compile shell terminal loaders music desktop gif bmp recordings translate numbers)
here=$(dirname "$(realpath "$0")")
programs=$here/../lang

mkdir -p "$build/findings"
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target
  mkdir -p "$corpus"
  case $target in
    compile|translate) seeds=("$programs"/*/*.qm4) ;;
    shell | terminal)
      seeds=("$programs"/*/*.session "$programs"/*/*.qm4 "$programs"/*/*.txt "$here"/seeds/shell/*) ;;
    music) seeds=("$here"/../sound/*.qm4 "$here"/../../examples/*.qm4) ;;
    desktop) seeds=() ;;
    bmp) seeds=("$here"/../golden/*.bmp) ;;
    recordings) seeds=() ;;
    *) seeds=("$programs"/*/*) ;;
  esac
  for seed in "$here/corpus/$target"/*; do
    [[ -f $seed ]] && cp -n "$seed" "$corpus/"
  done
  for seed in "${seeds[@]}"; do
    [[ -f $seed ]] && cp -n "$seed" "$corpus/seed-$(basename "$(dirname "$seed")")-$(basename "$seed")"
  done
done

pids=()
for target in "${targets[@]}"; do
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3
           -artifact_prefix="$build/findings/$target-" -print_final_stats=1)
  [[ $workers -gt 1 ]] && options+=(-fork="$workers")
  case $target in
    compile|shell|terminal|translate) options+=(-dict="$here/qm4.dict" -max_len=4096) ;;
    loaders) options+=(-max_len=8192) ;;
    music) options+=(-max_len=4096) ;;
    desktop) options+=(-max_len=65536) ;;
    bmp) options+=(-dict="$here/bmp.dict" -max_len=65536) ;;
    recordings) options+=(-dict="$here/recordings.dict" -max_len=16384) ;;
    gif) options+=(-max_len=16384) ;;
    numbers) options+=(-max_len=256) ;;
  esac
  "$build/tests/fuzz/fuzz_$target" "${options[@]}" "$build/corpus/$target" \
    </dev/null >"$build/fuzz-$target.log" 2>&1 &
  pids+=($!)
done

status=0
for k in "${!targets[@]}"; do
  if wait "${pids[$k]}"; then
    log=$build/fuzz-${targets[$k]}.log
    # One worker prints its final count; fork mode reports it on every line.
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    [[ -z $runs ]] && runs=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#')
    echo "fuzz_${targets[$k]}: no finding in ${seconds}s on $workers worker(s) (${runs:-?} runs)"
  else
    echo "fuzz_${targets[$k]}: FINDING, see $build/fuzz-${targets[$k]}.log and $build/findings/"
    status=1
  fi
done
exit $status
