#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build (COVERMAP_FUZZ=ON) for a while:
#   tests/fuzz/run_fuzz.sh BUILD_DIR [TARGET...]
# Each target starts from a working corpus of its own (BUILD_DIR/fuzz/<target>/
# corpus, seeded with its seeds and regression inputs and kept between runs),
# writes what it finds to BUILD_DIR/fuzz/<target>/ and logs to
# BUILD_DIR/fuzz/<target>/log.txt. Exits non-zero when any target crashed,
# leaked, timed out or ran out of memory.
#
# Environment: FUZZ_SECONDS (60) per target, FUZZ_TIMEOUT (10) seconds per
# input, FUZZ_RSS_MB (2048), FUZZ_MAX_LEN (65536) bytes, FUZZ_JOBS (1)
# targets at once.
set -uo pipefail

build_dir=${1:?usage: run_fuzz.sh BUILD_DIR [TARGET...]}
shift
list="$build_dir/tests/fuzz/fuzz_targets.txt"
if [ ! -f "$list" ]; then
  echo "error: $list is missing: configure $build_dir with -DCOVERMAP_FUZZ=ON and build it first" >&2
  exit 2
fi
seconds=${FUZZ_SECONDS:-60}
timeout=${FUZZ_TIMEOUT:-10}
rss_mb=${FUZZ_RSS_MB:-2048}
max_len=${FUZZ_MAX_LEN:-65536}
jobs=${FUZZ_JOBS:-1}
# The sanitizers' findings end the run with a report; a leak is a finding.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export SDL_VIDEODRIVER=dummy

run_target() {
  local name=$1 exe=$2 dict=$3
  shift 3
  local work="$build_dir/fuzz/$name"
  mkdir -p "$work/corpus"
  for input in "$@"; do
    if [ -d "$input" ]; then
      cp -r "$input"/. "$work/corpus/"
    elif [ -f "$input" ]; then
      cp "$input" "$work/corpus/"
    fi
  done
  local options=()
  [ "$dict" = "-" ] || options+=(-dict="$dict")
  "$exe" "$work/corpus" "${options[@]}" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb="$rss_mb" \
    -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$work/" >"$work/log.txt" 2>&1
  local status=$?
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/log.txt" | grep -o '[0-9]*$' | tail -1)
  if [ "$status" -eq 0 ]; then
    echo "fuzz $name: ok, ${runs:-?} runs in ${seconds}s"
  else
    echo "fuzz $name: FAILED (status $status, ${runs:-?} runs), see $work/log.txt:"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written|.*runtime error)' "$work/log.txt" | head -8
  fi
  return "$status"
}

failed=0
running=0
declare -a names=()
while read -r name exe dict inputs; do
  [ -n "$name" ] || continue
  if [ $# -gt 0 ] && [[ ! " $* " == *" $name "* ]]; then continue; fi
  names+=("$name")
  # shellcheck disable=SC2086  # the inputs are a space-separated list
  run_target "$name" "$exe" "$dict" $inputs &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done <"$list"
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done

if [ ${#names[@]} -eq 0 ]; then
  echo "error: no fuzz target matches: $*" >&2
  exit 2
fi
if [ "$failed" -ne 0 ]; then
  echo "fuzz: a target failed" >&2
  exit 1
fi
echo "fuzz: ${#names[@]} targets ran ${seconds}s each without a finding"
