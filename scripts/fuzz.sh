#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#
# usage: scripts/fuzz.sh [-t SECONDS] [--campaign] [TARGET...]
#   -t SECONDS   time per target (default 30; FUZZ_SECONDS in the environment)
#   --campaign   a long run: 1800 s per target unless -t is given, each target
#                on FUZZ_JOBS parallel workers (default 4), FUZZ_PARALLEL
#                targets at a time (default: all); afterwards each target's
#                corpus is minimized into fuzz/seeds/<target>, kept under
#                FUZZ_SEED_KB kilobytes (default 300) per target
#   TARGET       names such as header_lines or date (default: every target)
#
# Seeds come from fuzz/seeds/<target> (the minimized corpora of earlier
# campaigns), the mail corpus (MAILVIEW_CORPUS, else ../shared/corpus) and the
# test fixtures; each target's growing corpus is kept in
# build/fuzz/corpus/<target> between runs.  Inputs that crash are saved in
# build/fuzz/artifacts/.  Files in tests/data/regress/<target>/ are replayed
# before each target runs.  Prints executions, executions per second,
# coverage and the result per target; fails when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-30}
campaign=0
jobs=${FUZZ_JOBS:-4}
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    -t) seconds=$2; given_time=1; shift 2 ;;
    --campaign) campaign=1; shift ;;
    -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if [ "$campaign" = 1 ] && [ -z "${given_time:-}" ]; then seconds=1800; fi

build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DMAILVIEW_FUZZ=ON -DMAILVIEW_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMAILVIEW_SANITIZE=address,undefined >/dev/null
cmake --build "$build" -j 4 >/dev/null

corpus=${MAILVIEW_CORPUS:-../shared/corpus}
seeds=$build/seeds
if [ ! -d "$seeds" ]; then
  python3 scripts/fuzz_seeds.py "$corpus" tests/data "$seeds" >/dev/null
fi

if [ ${#targets[@]} -eq 0 ]; then
  for program in "$build"/fuzz/*_fuzz; do
    name=$(basename "$program")
    targets+=("${name%_fuzz}")
  done
fi

# strstr under ASan measures the whole haystack on every call, which makes
# long hostile texts quadratic under ASan only.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_strstr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$build/artifacts" "$build/logs"

# Runs one target and writes its line of the table to logs/<target>.result.
run_target() {
  local target=$1
  local program=$build/fuzz/${target}_fuzz
  local log=$build/logs/$target.log
  local work=$build/corpus/$target
  mkdir -p "$work" "$seeds/$target" "fuzz/seeds/$target"
  local options=(-max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048
                 -artifact_prefix="$build/artifacts/$target-")
  [ -f "fuzz/dict/$target.dict" ] && options+=(-dict="fuzz/dict/$target.dict")
  # Several workers share a target's corpus through libFuzzer's fork mode,
  # which goes on after a crash; a single worker runs as one process, which
  # spends no time on forking and merging.
  if [ "$campaign" = 1 ] && [ "$jobs" -gt 1 ]; then options+=(-fork="$jobs" -ignore_crashes=1); fi
  local result=ok
  local started=$build/logs/$target.started
  touch "$started"
  local regress=(tests/data/regress/"$target"/*)
  if [ -e "${regress[0]}" ] && ! "$program" "${regress[@]}" >"$log.regress" 2>&1; then
    result="regression input fails (see $log.regress)"
  fi
  if ! "$program" "${options[@]}" "$work" "fuzz/seeds/$target" "$seeds/$target" >"$log" 2>&1; then
    result="FOUND (see $log and $build/artifacts/)"
  fi
  # Workers of a campaign go on after a crash: their inputs tell.
  if [ -n "$(find "$build/artifacts" -name "$target-*" -newer "$started")" ]; then
    result="FOUND (see $log and $build/artifacts/)"
  fi
  # The last progress line: "#N DONE cov: ..." alone, "#N: cov: ..." in fork mode.
  local stats execs rate cov ft
  stats=$(grep -E '^#[0-9]+:?[[:space:]].*cov: ' "$log" | tail -1 || true)
  execs=$(echo "$stats" | grep -oE '^#[0-9]+' | tr -d '#' || true)
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
  [ -n "$rate" ] || rate=$(echo "$stats" | grep -oE 'exec/s:? [0-9]+' | grep -oE '[0-9]+$' || true)
  cov=$(echo "$stats" | grep -oE 'cov: [0-9]+' | grep -oE '[0-9]+$' || true)
  ft=$(echo "$stats" | grep -oE 'ft: [0-9]+' | grep -oE '[0-9]+$' || true)
  printf '%-14s %12s %8s %8s %8s  %s\n' "$target" "${execs:--}" "${rate:--}" "${cov:--}" \
    "${ft:--}" "$result" >"$build/logs/$target.result"
}

# Merges the target's corpus into a minimal set of inputs with the same
# coverage, smallest inputs first, and keeps it as the target's seeds.
minimize_into_seeds() {
  local target=$1
  local program=$build/fuzz/${target}_fuzz
  local merged=$build/merged/$target
  rm -rf "$merged"
  mkdir -p "$merged"
  "$program" -merge=1 -timeout=10 -rss_limit_mb=2048 "$merged" "fuzz/seeds/$target" \
    "$build/corpus/$target" >"$build/logs/$target.merge" 2>&1
  # Within the size budget: the largest inputs go first.
  local budget=$(( ${FUZZ_SEED_KB:-300} * 1024 ))
  while [ "$(cat "$merged"/* 2>/dev/null | wc -c)" -gt "$budget" ]; do
    rm -f "$(ls -S "$merged" | head -1 | sed "s|^|$merged/|")"
  done
  rm -rf "fuzz/seeds/$target"
  mv "$merged" "fuzz/seeds/$target"
}

if [ "$campaign" = 1 ]; then
  parallel=${FUZZ_PARALLEL:-${#targets[@]}}
  for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
    run_target "$target" &
  done
  wait
  for target in "${targets[@]}"; do minimize_into_seeds "$target"; done
else
  for target in "${targets[@]}"; do run_target "$target"; done
fi

failed=0
printf '%-14s %12s %8s %8s %8s  %s\n' target executions exec/s cov ft result
for target in "${targets[@]}"; do
  line=$(cat "$build/logs/$target.result")
  echo "$line"
  case "$line" in *FOUND*|*regression*) failed=1 ;; esac
done
exit $failed
