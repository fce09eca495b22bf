#!/usr/bin/env bash
# Builds and runs every test twice: in a release build, then in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer; then the reader tests
# under ThreadSanitizer, and each fuzz target for a minute. Any failure stops
# the script with a non-zero status.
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

# The reader tests once more under ThreadSanitizer, optimised lightly (-O1 -g).
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=None "-DCMAKE_CXX_FLAGS=-O1 -g -fsanitize=thread" "-DCMAKE_C_FLAGS=-O1 -g" \
      "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread" "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread" \
      -DRECREAD_TESTS=ON -DRECREAD_BENCH=OFF >/dev/null
tsan_tests=(test_binrec test_txtrec test_parsing)
cmake --build build-tsan -j"$jobs" --target "${tsan_tests[@]}"
tsan_failed=0
for test in "${tsan_tests[@]}"; do
  TSAN_OPTIONS="halt_on_error=1" build-tsan/bin/"$test" --gtest_brief=1 >"build-tsan/$test.log" 2>&1 &
done
for test in "${tsan_tests[@]}"; do
  wait -n || tsan_failed=1
done
for test in "${tsan_tests[@]}"; do tail -n 3 "build-tsan/$test.log"; done
if [ "$tsan_failed" -ne 0 ]; then
  cat build-tsan/*.log
  exit 1
fi

# Fuzzing: each fuzz target for about a minute (sanitizers on), from a seed corpus made now.
FUZZ_BUILD_JOBS="$jobs" bash scripts/fuzz.sh 60

# Reached only when every stage passed (set -e).
# The four stages: release (with the Octave and Python tests), sanitizers, thread sanitizer, fuzzing.
echo "stages: 4 passed, 0 failed"
