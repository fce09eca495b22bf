#!/usr/bin/env bash
# The Windows stage of scripts/test.sh: builds the readers, the reading core,
# the stand-in and the tests for x86_64 and i686 Windows with MinGW-w64,
# checks the DLLs' export and import tables, runs the tests under Wine, and
# compares what the Windows readers and recread.exe give for a set of
# recordings with what the Linux build gives for the same files, byte for
# byte (results, console lines, fatal messages; MAT-files through scipy and
# Octave).
#
# Needs the Linux release build in build/ (scripts/test.sh makes it first).
# The Wine prefix (build-wine/prefix) sees only the build folders and the
# test folder, as drives D: (x86_64 build), E: (i686 build) and T: (tests):
# without Z:, Windows programs cannot reach the Linux system's files, such
# as /proc, that a real Windows does not have. One Wine server serves the
# whole stage. WINDOWS_ARCHITECTURES="x86_64" limits the architectures.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${TEST_JOBS:-$(nproc)}
[ "$jobs" -gt 8 ] && jobs=8
read -r -a architectures <<<"${WINDOWS_ARCHITECTURES:-x86_64 i686}"

declare -A build_dir=([x86_64]=build-win64 [i686]=build-win32)
declare -A drive=([x86_64]=d: [i686]=e:)
declare -A tag=([x86_64]=win64 [i686]=win32)

for arch in "${architectures[@]}"; do
  cmake -S . -B "${build_dir[$arch]}" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/windows-$arch.cmake \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "${build_dir[$arch]}" -j"$jobs"
  /usr/bin/python3 tests/windows/check_dll_tables.py "$arch-w64-mingw32-objdump" "${build_dir[$arch]}/bin" "$root"
done
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs" --target reader_dump recgen binrec txtrec recread

# The prefix, made once; its drives laid anew each run.
export WINEPREFIX=$root/build-wine/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
files=$root/build-wine/files
mkdir -p "$WINEPREFIX" "$files"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot --init >/dev/null 2>&1
  wineserver --wait
fi
devices=$WINEPREFIX/dosdevices
rm -f "$devices/z:" "$devices/d:" "$devices/e:" "$devices/t:"
for arch in "${architectures[@]}"; do ln -s "$root/${build_dir[$arch]}" "$devices/${drive[$arch]}"; done
ln -s "$files" "$devices/t:"
# One persistent server for every Windows program of the stage, warmed up once.
wineserver --persistent
# Starts that Wine failed to make and tests/windows/wine_start.sh made again, shown at the end.
retries=$WINEPREFIX/wine-start-retries.log
rm -f "$retries"
trap 'wineserver --kill >/dev/null 2>&1 || true; [ ! -s "$retries" ] || { echo "== Wine starts made again:"; cat "$retries"; }' EXIT
wineboot >/dev/null 2>&1

export RECREAD_TEST_DIR='T:\'
for arch in "${architectures[@]}"; do
  echo "== Windows $arch: tests under Wine"
  ctest --test-dir "${build_dir[$arch]}" --output-on-failure -j"$jobs" \
        --output-junit "$root/${build_dir[$arch]}/ctest-junit.xml"
done

echo "== Windows: the same calls as the Linux build, on the same files"
compare=$files/compare
rm -rf "$compare"
/usr/bin/python3 tests/windows/make_comparison_files.py "$compare" "$root/build/bin/recgen"
cd "$compare"
for mode in jump exception; do
  "$root/build/bin/reader_dump" "calls-$mode.txt" "linux-$mode.out" "linux-$mode"
done
octave_copies=()
for arch in "${architectures[@]}"; do
  modes=(jump exception)
  # A C++ exception cannot leave a statically linked 32-bit DLL: that host ends calls by a jump.
  [ "$arch" = i686 ] && modes=(jump)
  for mode in "${modes[@]}"; do
    out=${tag[$arch]}-$mode
    bash "$root/tests/windows/wine_start.sh" "${drive[$arch]^}\\bin\\reader_dump.exe" "calls-$mode.txt" "$out.out" "$out"
    if ! cmp -s "linux-$mode.out" "$out.out"; then
      echo "FAIL: Windows $arch ($mode) differs from Linux:"
      diff "linux-$mode.out" "$out.out" | cut -c1-200 | head -20
      exit 1
    fi
    echo "Windows $arch ($mode): $(grep -c '^call ' "$out.out") calls as on Linux, byte for byte"
    # Octave loads each MAT-file written on Windows and saves it again with its own writer.
    for mat in *-"$out".mat; do
      copy=${mat%-"$out".mat}-octave${tag[$arch]#win}-$mode.mat
      octave-cli --no-gui --quiet --eval "load('$mat'); save('-v6', '$copy', 'data');"
    done
    octave_copies+=("octave${tag[$arch]#win}-$mode")
  done
done
tags=()
for arch in "${architectures[@]}"; do
  tags+=("${tag[$arch]}-jump")
  [ "$arch" = x86_64 ] && tags+=("${tag[$arch]}-exception")
done
/usr/bin/python3 "$root/tests/windows/compare_mat_files.py" "$compare" "${tags[@]}" -- "${octave_copies[@]}"

echo "== Windows: recread.exe's commands as the Linux build's recread, on the same files"
for arch in "${architectures[@]}"; do
  echo -n "Windows $arch: "
  /usr/bin/python3 "$root/tests/windows/compare_recread.py" "$compare" "$root/build/bin/recread" \
                   "${drive[$arch]^}\\bin\\recread.exe"
done
