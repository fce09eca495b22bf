#!/usr/bin/env bash
# Builds everything the README's pages (docs/) use (recread, the libraries, what
# Python and Octave load), writes the bundled sample recordings and runs the
# main job on them: a summary, a full read saved as a MAT-file, a window as
# CSV, and the text recording with a channel selection.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
# What the README's pages load: the command-line tools, the readers, the
# reading core (librecread.so) and the stand-in's MAT-file writer
# (libcallentry.so) for Python, and the library loader in build/octave for
# Octave (defined when Octave's mkoctfile is installed).
targets=(recread recgen binrec txtrec recread_library callentry)
if cmake --build build --target help | grep -w octave_calllib >/dev/null; then
  targets+=(octave_calllib)
fi
cmake --build build -j"$(nproc)" --target "${targets[@]}" >/dev/null

bin=build/bin
samples=build/samples
mkdir -p "$samples"
"$bin/recgen" bin "$samples/rec.bin" --channels 8 --rows 10240 --divisor 75
"$bin/recgen" text "$samples/rec.hdr" --channels 8 --points 1000 --interval 2000

set -x
"$bin/recread" info "$samples/rec.bin"
"$bin/recread" read "$samples/rec.bin" -o "$samples/rec.mat" 2>/dev/null
"$bin/recread" read "$samples/rec.bin" --skip 1000 --count 5 --csv 2>/dev/null
"$bin/recread" text "$samples/rec.hdr" -o "$samples/text.mat"
"$bin/recread" text "$samples/rec.hdr" --channels Fp2:Fp1
/usr/bin/python3 -c "import scipy.io; d = scipy.io.loadmat('$samples/rec.mat')['data']; print('rec.mat: data', d.shape, 'last time', d[-1, 0], 'ms')"
