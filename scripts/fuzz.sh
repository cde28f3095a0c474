#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#
# usage: scripts/fuzz.sh [-t SECONDS] [--campaign] [TARGET...]
#   -t SECONDS   time per target (default 30; FUZZ_SECONDS in the environment)
#   --campaign   a long run: 1800 s per target unless -t is given, on
#                FUZZ_JOBS parallel workers (default 4) per target
#   TARGET       names such as header_lines or date (default: every target)
#
# Seeds come from the mail corpus (MAILVIEW_CORPUS, else ../shared/corpus)
# and the test fixtures; each target's growing corpus is kept in
# build/fuzz/corpus/<target> between runs.  Inputs that crash are saved in
# build/fuzz/artifacts/.  Files in tests/data/regress/<target>/ are replayed
# before each target runs.  Prints executions per second, coverage and the
# result per target; fails when any target found something.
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
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if [ "$campaign" = 1 ] && [ -z "${given_time:-}" ]; then seconds=1800; fi

build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DMAILVIEW_FUZZ=ON -DMAILVIEW_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMAILVIEW_SANITIZE=address,undefined >/dev/null
cmake --build "$build" >/dev/null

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

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$build/artifacts" "$build/logs"
failed=0
printf '%-14s %10s %8s %8s  %s\n' target exec/s cov ft result
for target in "${targets[@]}"; do
  program=$build/fuzz/${target}_fuzz
  log=$build/logs/$target.log
  work=$build/corpus/$target
  mkdir -p "$work" "$seeds/$target"
  options=(-max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048
           -artifact_prefix="$build/artifacts/$target-")
  [ -f "fuzz/dict/$target.dict" ] && options+=(-dict="fuzz/dict/$target.dict")
  [ "$campaign" = 1 ] && options+=(-fork="$jobs" -ignore_crashes=1)
  result=ok
  regress=(tests/data/regress/"$target"/*)
  if [ -e "${regress[0]}" ] && ! "$program" "${regress[@]}" >"$log.regress" 2>&1; then
    result="regression input fails (see $log.regress)"
  fi
  if ! "$program" "${options[@]}" "$work" "$seeds/$target" >"$log" 2>&1; then
    result="FOUND (see $log and $build/artifacts/)"
  fi
  [ "$result" = ok ] || failed=1
  stats=$(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE)' "$log" | tail -1 || true)
  execs=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
  [ -n "$execs" ] || execs=$(echo "$stats" | grep -o 'exec/s: [0-9]*' | grep -o '[0-9]*$' || true)
  cov=$(echo "$stats" | grep -o 'cov: [0-9]*' | grep -o '[0-9]*$' || true)
  ft=$(echo "$stats" | grep -o 'ft: [0-9]*' | grep -o '[0-9]*$' || true)
  printf '%-14s %10s %8s %8s  %s\n' "$target" "${execs:--}" "${cov:--}" "${ft:--}" "$result"
done
exit $failed
