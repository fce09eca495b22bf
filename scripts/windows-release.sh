#!/usr/bin/env bash
# Makes the Windows release archives, one per architecture:
#   dist/recording-readers-windows-x86_64.zip and dist/recording-readers-windows-i686.zip
# each with binrec.dll, txtrec.dll and recread.dll, the public headers
# (include/), import libraries and their .def files (lib/) and a short text
# on loading the readers in a MATLAB-style host (README-Windows.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${TEST_JOBS:-$(nproc)}
[ "$jobs" -gt 8 ] && jobs=8
bash scripts/install-deps.sh
declare -A build_dir=([x86_64]=build-win64 [i686]=build-win32)
mkdir -p dist
for arch in x86_64 i686; do
  build=${build_dir[$arch]}
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/windows-$arch.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$jobs" --target binrec txtrec recread_library
  /usr/bin/python3 tests/windows/check_dll_tables.py "$arch-w64-mingw32-objdump" "$build/bin" "$root"
  stage=$root/dist/recording-readers-windows-$arch
  rm -rf "$stage" "$stage.zip"
  mkdir -p "$stage/include" "$stage/lib"
  cp "$build"/bin/{binrec,txtrec,recread}.dll "$stage/"
  "$arch-w64-mingw32-strip" --strip-unneeded "$stage"/*.dll
  cp binrec/binrec.h txtrec/txtrec.h core/recread.h "$stage/include/"
  for pair in binrec:binrec/exports.def txtrec:txtrec/exports.def recread:core/exports.def; do
    name=${pair%%:*}
    cp "${pair#*:}" "$stage/lib/$name.def"
    "$arch-w64-mingw32-dlltool" --input-def "${pair#*:}" --dllname "$name.dll" --output-lib "$stage/lib/$name.lib"
  done
  sed "s/(ARCH)/($arch)/" windows/README-Windows.txt | sed 's/$/\r/' >"$stage/README-Windows.txt"
  (cd dist && /usr/bin/python3 -m zipfile -c "recording-readers-windows-$arch.zip" "recording-readers-windows-$arch/")
  rm -rf "$stage"
  echo "dist/recording-readers-windows-$arch.zip"
done
