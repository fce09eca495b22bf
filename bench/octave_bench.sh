#!/usr/bin/env bash
# The Octave benchmark: writes the recordings (a binary one of about 200 MB,
# a text one of 64 channels) into a temporary folder and runs
# bench/octave_bench.m in one octave-cli session. Needs a release build in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/recgen" bin "$work/bench.bin" --channels 32 --rows 4480000 >/dev/null
"$bin/recgen" text "$work/bench.hdr" --channels 64 --points "${TEXT_POINTS:-20000}" >/dev/null
octave-cli --norc --quiet --no-window-system \
  --eval "addpath('$PWD/bench'); octave_bench('$PWD/$bin', '$PWD/build/octave', '$work')" 2>&1 |
  grep -v "ignoring const execution_exception"
