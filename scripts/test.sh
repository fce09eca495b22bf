#!/usr/bin/env bash
# Builds and runs every test twice: in a release build, then in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer (between them, the Windows
# builds for x86_64 and i686 with their tests under Wine); then the reader tests
# under ThreadSanitizer, and each fuzz target for a minute. Any failure stops
# the script with a non-zero status. Whether it stops or ends, it prints every
# skipped test with its reason, every failed one, and last the counts of what
# really ran, passed, failed and was skipped (scripts/test_summary.py).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=${TEST_JOBS:-$(nproc)}  # build and test jobs at once

# The stages in order, each "not run" until it is reached, and the reports they write.
declare -A stage_status=([release]="not run" [windows]="not run" [sanitizers]="not run" [ThreadSanitizer]="not run"
                         [fuzzing]="not run")
stage_order=(release windows sanitizers ThreadSanitizer fuzzing)
tsan_tests=(test_binrec test_txtrec test_parsing)
reports=(release:ctest:build/ctest-junit.xml release:pytest:build/python-junit.xml
         windows:ctest:build-win64/ctest-junit.xml windows:ctest:build-win32/ctest-junit.xml
         sanitizers:ctest:build-asan/ctest-junit.xml fuzzing:fuzz:build-fuzz/fuzz-stage.log)
for test in "${tsan_tests[@]}"; do reports+=("ThreadSanitizer:gtest:build-tsan/$test.xml"); done
current=""

summarise() {
  local status=$?
  trap - EXIT
  [ -n "$current" ] && stage_status[$current]=failed
  local stages=()
  for stage in "${stage_order[@]}"; do stages+=("$stage=${stage_status[$stage]}"); done
  echo
  /usr/bin/python3 scripts/test_summary.py "${stages[@]}" -- "${reports[@]}" || status=1
  exit "$status"
}
trap summarise EXIT

# Marks the start of a stage (a failure from here on is its failure), with its old reports removed.
begin() {
  current=$1
  for report in "${reports[@]}"; do
    [ "${report%%:*}" = "$current" ] && rm -f "${report#*:*:}"
  done
  return 0
}
passed() {
  stage_status[$current]=passed
  current=""
}

begin release
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DRECREAD_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" --output-junit "$PWD/build/ctest-junit.xml"
passed

# The readers as Windows DLLs (x86_64 and i686), their tables, their tests under Wine, and their results
# compared byte for byte with the release build's on the same files.
begin windows
TEST_JOBS="$jobs" bash scripts/windows-tests.sh
passed

begin sanitizers
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DRECREAD_SANITIZE=ON -DRECREAD_TESTS=ON -DRECREAD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
# LeakSanitizer's own record of dynamic TLS (its __tls_get_addr hook) can hold a garbage block for a library
# the tests load with dlopen, and its last scan then crashes ("Tracer caught signal 11") after the test
# passed; without the hook those blocks are not roots, which can only add leak reports, never hide one.
ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" --output-junit "$PWD/build-asan/ctest-junit.xml"
passed

# The reader tests once more under ThreadSanitizer, optimised lightly (-O1 -g).
begin ThreadSanitizer
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=None "-DCMAKE_CXX_FLAGS=-O1 -g -fsanitize=thread" "-DCMAKE_C_FLAGS=-O1 -g" \
      "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread" "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread" \
      -DRECREAD_TESTS=ON -DRECREAD_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target "${tsan_tests[@]}"
tsan_failed=0
for test in "${tsan_tests[@]}"; do
  TSAN_OPTIONS="halt_on_error=1" build-tsan/bin/"$test" --gtest_brief=1 --gtest_output="xml:build-tsan/$test.xml" \
    >"build-tsan/$test.log" 2>&1 &
done
for test in "${tsan_tests[@]}"; do
  wait -n || tsan_failed=1
done
for test in "${tsan_tests[@]}"; do tail -n 3 "build-tsan/$test.log"; done
if [ "$tsan_failed" -ne 0 ]; then
  cat build-tsan/*.log
  exit 1
fi
passed

# Fuzzing: each fuzz target for about a minute (sanitizers on), from a seed corpus made now.
begin fuzzing
mkdir -p build-fuzz
FUZZ_BUILD_JOBS="$jobs" bash scripts/fuzz.sh 60 | tee build-fuzz/fuzz-stage.log
passed
