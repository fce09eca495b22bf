#!/usr/bin/env bash
# Builds the libFuzzer targets (clang-14, AddressSanitizer and
# UndefinedBehaviorSanitizer), writes their seed corpora with recgen, replays
# the saved regression inputs and fuzzes each target.
#
#   scripts/fuzz.sh [SECONDS]          each target for SECONDS (default 60), both at once
#   scripts/fuzz.sh --campaign [RUNS] [WORKERS] [TARGET]
#                                      each target (or only TARGET: binrec, txtrec) for
#                                      RUNS executions (default 10^7) spread over
#                                      WORKERS processes (default 4)
# Findings are written to build-fuzz/findings/; the script fails on any.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=timed
seconds=60
runs=10000000
workers=4
targets=(binrec txtrec)
if [ "${1:-}" = "--campaign" ]; then
  mode=campaign
  runs=${2:-$runs}
  workers=${3:-$workers}
  if [ -n "${4:-}" ]; then targets=("$4"); fi
elif [ -n "${1:-}" ]; then
  seconds=$1
fi

build=build-fuzz
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRECREAD_FUZZ=ON \
  -DRECREAD_TESTS=OFF -DRECREAD_BENCH=OFF >/dev/null
cmake --build "$build" -j"${FUZZ_BUILD_JOBS:-$(nproc)}" --target fuzz_binrec fuzz_txtrec recgen >/dev/null

root=$(pwd)
bin=$root/$build/bin
corpus=$root/$build/corpus
findings=$root/$build/findings
logs=$root/$build/logs
mkdir -p "$corpus" "$findings" "$logs"
bash fuzz/make_corpus.sh "$bin" "$corpus/seeds"
options=(-max_len=16384 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1)

for target in binrec txtrec; do
  regressions=(fuzz/regressions/$target/*)
  if [ -e "${regressions[0]}" ]; then
    "$bin/fuzz_$target" "${options[@]}" "${regressions[@]}" >"$logs/$target-regressions.log" 2>&1 ||
      { cat "$logs/$target-regressions.log"; echo "fuzz_$target: a regression input fails"; exit 1; }
  fi
  mkdir -p "$corpus/$target"
done

# Runs one target; prints its executions and fails on a finding.
fuzz() {
  local target=$1
  local log=$logs/$target.log
  local status=0
  if [ "$mode" = timed ]; then
    "$bin/fuzz_$target" "${options[@]}" -max_total_time="$seconds" -artifact_prefix="$findings/$target-" \
      "$corpus/$target" "$corpus/seeds/$target" >"$log" 2>&1 || status=$?
    local executed
    executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz_$target: ${executed:-?} runs in $seconds s"
  else
    (cd "$logs" && "$bin/fuzz_$target" "${options[@]}" -jobs="$workers" -workers="$workers" \
       -runs=$(((runs + workers - 1) / workers)) -artifact_prefix="$findings/$target-" \
       "$corpus/$target" "$corpus/seeds/$target" >"$log" 2>&1) || status=$?
    local executed
    executed=$(cat "$logs"/fuzz-*.log 2>/dev/null | sed -n 's/^stat::number_of_executed_units: *//p' |
               awk '{ sum += $1 } END { print sum + 0 }')
    rm -f "$logs"/fuzz-*.log.done
    echo "fuzz_$target: $executed runs on $workers workers"
  fi
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log"
    [ "$mode" = campaign ] && tail -n 40 "$logs"/fuzz-*.log
    echo "fuzz_$target: finding (exit status $status), input in $findings"
    return 1
  fi
}

if [ "$mode" = timed ]; then
  # Both at once: the wall time stays that of one target.
  fuzz binrec & binrec_job=$!
  fuzz txtrec & txtrec_job=$!
  failed=0
  wait "$binrec_job" || failed=1
  wait "$txtrec_job" || failed=1
  exit "$failed"
else
  for target in "${targets[@]}"; do
    rm -f "$logs"/fuzz-*.log
    fuzz "$target"
  done
fi
