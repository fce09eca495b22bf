#!/usr/bin/env bash
# Runs one benchmark twice, first on every core this shell may use, then
# under an affinity of 2 cores (taskset -c 0,1), as on a laptop or a CI
# runner; each run's output follows a line naming its cores. The benchmarks
# take the cores they may use from their affinity and print the threads of
# every figure.
#
# usage: bash bench/on_all_and_two_cores.sh BENCHMARK [ARGUMENTS...]
#   e.g. bash bench/on_all_and_two_cores.sh build/bin/bench_binrec --idle 5
set -euo pipefail
if [ $# -lt 1 ]; then
    echo "usage: bash bench/on_all_and_two_cores.sh BENCHMARK [ARGUMENTS...]" >&2
    exit 2
fi
if ! command -v taskset >/dev/null; then
    echo "on_all_and_two_cores.sh: taskset is missing (util-linux)" >&2
    exit 1
fi
echo "== $(nproc) cores: $*"
"$@"
echo
echo "== 2 cores (taskset -c 0,1): $*"
taskset -c 0,1 "$@"
