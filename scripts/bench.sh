#!/usr/bin/env bash
# Builds the release benchmarks and runs the suite, printing one Markdown
# table.  Peers that are not installed are reported as missing.
#
#   scripts/bench.sh             throughput per job beside memcpy and the peers
#   scripts/bench.sh --hostile   cost per input byte of hostile shapes by size
#   scripts/bench.sh --memory    peak heap of the whole pipeline over the corpus
#
# Options: --min-time SECONDS (per benchmark, default 0.2), --repetitions N
# (throughput only, default 5), --build DIR (default build/bench).  The JSON
# results stay in DIR/results.
#
# Throughput: every repetition runs every program once, in a shuffled order,
# each with its benchmarks in a shuffled order (Google Benchmark's random
# interleaving), and the Python and command peers, so that this library's
# rows and their peers' are measured close together in time in each
# repetition (the Maildir script runs one round of its own rows in each); the table shows medians and spreads over the repetitions.  The
# library rows read the varied inputs of bench/make_inputs.py, made once in
# DIR/bench/inputs.
set -euo pipefail
# body_bench leaves its Python peer to this script.
export MAILVIEW_BENCH_SUITE=1
cd "$(dirname "$0")/.."

mode=throughput
min_time=0.2
repetitions=5
build=build/bench
while [ $# -gt 0 ]; do
  case "$1" in
    --hostile) mode=hostile ;;
    --memory) mode=memory ;;
    --min-time) min_time="$2"; shift ;;
    --repetitions) repetitions="$2"; shift ;;
    --build) build="$2"; shift ;;
    *) echo "usage: $0 [--hostile|--memory] [--min-time SECONDS] [--repetitions N] [--build DIR]" >&2
       exit 2 ;;
  esac
  shift
done

programs=()
for source in bench/*_bench.cpp; do
  programs+=("$(basename "$source" .cpp)")
done

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMAILVIEW_BENCH=ON >/dev/null
cmake --build "$build" --target "${programs[@]}" mailview_tool >/dev/null

case "$mode" in
  throughput) filter='-Hostile|WalkNesting|PeakHeap' ;;
  hostile) filter='Hostile|WalkNesting' ;;
  memory) filter='PeakHeap' ;;
esac

[ "$mode" = throughput ] || repetitions=1
inputs="$build/bench/inputs"
export MAILVIEW_BENCH_INPUTS="$PWD/$inputs"
python3 bench/make_inputs.py "$inputs"

results="$build/results/$mode"
rm -rf "$results"
mkdir -p "$results"

# Runs one program into $results/NAME.K.json.
run_program() {
  local program=$1 k=$2
  # A program with nothing that matches the filter writes no results (names
  # hold no blanks; other lines a program prints do).
  if ! "$build/bench/$program" --benchmark_list_tests=true --benchmark_filter="$filter" 2>/dev/null | grep -qv ' '; then
    return
  fi
  echo "repetition $k: $program" >&2
  if ! "$build/bench/$program" --benchmark_filter="$filter" --benchmark_min_time="$min_time" \
      --benchmark_enable_random_interleaving=true \
      --benchmark_format=json --benchmark_out_format=json \
      --benchmark_out="$results/$program.$k.json" >/dev/null 2>>"$results/$program.log"; then
    echo "$program failed; see $results/$program.log" >&2
  fi
}

for k in $(seq 1 "$repetitions"); do
  steps=("${programs[@]}")
  [ "$mode" = throughput ] && steps+=(python_peers list_bench maildir_bench)
  for step in $(printf '%s\n' "${steps[@]}" | shuf); do
    case "$step" in
      python_peers)
        echo "repetition $k: python_peers" >&2
        python3 bench/python_peers.py --out "$results/python.$k.json" --min-time "$min_time" \
          --inputs "$inputs" 2>>"$results/python.log" ||
          echo "Python peers failed; see $results/python.log" >&2 ;;
      list_bench)
        echo "repetition $k: list_bench" >&2
        python3 bench/list_bench.py --mailview "$build/tools/mailview" --work "$build/list" \
          --out "$results/list.$k.json" --min-time "$min_time" 2>>"$results/list.log" ||
          echo "list_bench failed; see $results/list.log" >&2 ;;
      maildir_bench)
        echo "repetition $k: maildir_bench" >&2
        python3 bench/maildir_bench.py --mailview "$build/tools/mailview" --work "$build/maildir" \
          --rounds 1 --out "$results/maildir.$k.json" >/dev/null 2>>"$results/maildir.log" ||
          echo "maildir_bench failed; see $results/maildir.log" >&2 ;;
      *) run_program "$step" "$k" ;;
    esac
  done
done

flag=()
[ "$mode" = throughput ] || flag=(--"$mode")
python3 bench/report.py "${flag[@]}" "$results"/*.json
