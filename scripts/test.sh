#!/usr/bin/env bash
# Builds and runs every test twice: in a release build, then in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DRECREAD_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DRECREAD_SANITIZE=ON -DRECREAD_TESTS=ON -DRECREAD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-asan --output-on-failure -j"$jobs"

# Fuzzing: each fuzz target for about a minute (sanitizers on), from a seed corpus made now.
FUZZ_BUILD_JOBS="$jobs" bash scripts/fuzz.sh 60
