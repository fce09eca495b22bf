#!/usr/bin/env bash
# The Octave benchmark: writes the recordings (a binary one of about 200 MB,
# a text one of 64 channels) into a temporary folder and runs
# bench/octave_bench.m in one octave-cli session. Needs a release build in build/.
# BIN_ROWS and TEXT_POINTS make the recordings smaller for a quick run. A
# failed step ends the script with a non-zero status.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/recgen" bin "$work/bench.bin" --channels 32 --rows "${BIN_ROWS:-4480000}" >/dev/null
"$bin/recgen" text "$work/bench.hdr" --channels 64 --points "${TEXT_POINTS:-20000}" >/dev/null
# The threads a reader call may use here (RECREAD_THREADS, or the cores this
# process may use, at most 16), as the readers themselves count them.
threads=$("$bin/bench_binrec" --threads)
threads=${threads#threads=}
octave-cli --norc --quiet --no-window-system \
  --eval "addpath('$PWD/bench'); octave_bench('$PWD/$bin', '$PWD/build/octave', '$work', $threads)" 2>&1 |
  grep -v "ignoring const execution_exception"
