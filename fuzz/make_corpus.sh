#!/usr/bin/env bash
# Writes the seed corpora of the fuzz targets: recordings made by recgen and
# the kinds of damaged files the tests use, each framed as the target reads
# its input.  Usage: make_corpus.sh BIN_DIR OUT_DIR  (makes OUT_DIR/binrec, OUT_DIR/txtrec)
set -euo pipefail
bin=$1
out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$out/binrec" "$out/txtrec"
mkdir -p "$out/binrec" "$out/txtrec"

# binrec: 8 parameter bytes (skip, count + 100, error mode, full read), then the recording.
binseed() {  # name, parameter bytes as printf escapes, recording file
  { printf "$2"; cat "$3"; } > "$out/binrec/$1"
}
full='\x00\x00\x00\x00\x00\x00\x00\x01'
window='\x05\x00\x00\x00\x96\x00\x01\x00'
n=0
for args in "--channels 0" "--channels 1 --rows 40" "--channels 3 --rows 100 --divisor 0" \
            "--channels 8 --rows 300" "--channels 12 --rows 64 --divisor 2400" "--channels 2 --rows 500 --divisor 1"; do
  n=$((n + 1))
  # shellcheck disable=SC2086
  "$bin/recgen" bin "$work/r$n.bin" $args --seed "$n"
  binseed "gen$n-full" "$full" "$work/r$n.bin"
  binseed "gen$n-window" "$window" "$work/r$n.bin"
done
# Damaged files: a short header, a short table, a block past the end, odd descriptors.
head -c 20 "$work/r4.bin" > "$work/short-header.bin"
head -c 150 "$work/r4.bin" > "$work/short-table.bin"
head -c 1000 "$work/r4.bin" > "$work/short-block.bin"
cp "$work/r2.bin" "$work/width3.bin"; printf '\x03' | dd of="$work/width3.bin" bs=1 seek=47 conv=notrunc status=none
cp "$work/r2.bin" "$work/divider0.bin"; printf '\x00' | dd of="$work/divider0.bin" bs=1 seek=48 conv=notrunc status=none
cp "$work/r2.bin" "$work/divider255.bin"; printf '\xff\x00\xff' | dd of="$work/divider255.bin" bs=1 seek=48 conv=notrunc status=none
for damaged in short-header short-table short-block width3 divider0 divider255; do
  binseed "$damaged" "$full" "$work/$damaged.bin"
done

# txtrec: extra header lines, 0x00, the data file, 0x00, a channel list.
textseed() {  # name, header file, data file, channel list (absent when "-")
  if [ "$4" = "-" ]; then
    { cat "$2"; printf '\0'; cat "$3"; } > "$out/txtrec/$1"
  else
    { cat "$2"; printf '\0'; cat "$3"; printf '\0%s' "$4"; } > "$out/txtrec/$1"
  fi
}
"$bin/recgen" text "$work/t1.hdr" --channels 3 --points 20 --seed 1
"$bin/recgen" text "$work/t2.hdr" --channels 8 --points 64 --interval 1000 --seed 2
textseed plain "$work/t1.hdr" "$work/t1.dat" -
textseed selected "$work/t2.hdr" "$work/t2.dat" "Fp2:Fp1:C4"
textseed missing-name "$work/t2.hdr" "$work/t2.dat" "Fp2:Nope::"
sed 's/$/\r/' "$work/t1.dat" > "$work/crlf.dat"
textseed crlf "$work/t1.hdr" "$work/crlf.dat" -
tr '.' ',' < "$work/t1.dat" > "$work/comma.dat"
textseed comma "$work/t1.hdr" "$work/comma.dat" -
printf 'Fp1 1e308 1e-320 -0 +5 inf nan 0x1p3 .5 5. 1.2.3 -\nFp2\t\t7 8 9\n\n' > "$work/odd.dat"
printf '==datapoints===3\nSamplingInterval=2000.5\n[Section]\nno equals here\n' > "$work/odd.hdr"
textseed odd "$work/odd.hdr" "$work/odd.dat" "Fp2"
head -c 37 "$work/t1.dat" > "$work/cut.dat"
textseed cut "$work/t1.hdr" "$work/cut.dat" -
: > "$work/empty"
textseed empty "$work/empty" "$work/empty" -
