#!/usr/bin/env bash
# Makes the Windows release archives, one per architecture:
#   dist/recording-readers-windows-x86_64.zip and dist/recording-readers-windows-i686.zip
# each with binrec.dll, txtrec.dll and recread.dll, the public headers
# (include/), import libraries and their .def files (lib/), the command-line
# host recread.exe in a folder of its own with the DLLs it needs (recread/:
# the reading core and the stand-in's libmx.dll, libmex.dll and libmat.dll,
# kept apart from the readers so that no host loads them in place of its
# own) and a short text on both (README-Windows.txt).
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
  cmake --build "$build" -j"$jobs" --target binrec txtrec recread_library recread
  /usr/bin/python3 tests/windows/check_dll_tables.py "$arch-w64-mingw32-objdump" "$build/bin" "$root"
  stage=$root/dist/recording-readers-windows-$arch
  rm -rf "$stage" "$stage.zip"
  mkdir -p "$stage/include" "$stage/lib" "$stage/recread"
  cp "$build"/bin/{binrec,txtrec,recread}.dll "$stage/"
  cp "$build"/bin/{recread.exe,recread.dll,libmx.dll,libmex.dll,libmat.dll} "$stage/recread/"
  "$arch-w64-mingw32-strip" --strip-unneeded "$stage"/*.dll "$stage"/recread/*.dll
  "$arch-w64-mingw32-strip" "$stage"/recread/recread.exe
  cp binrec/binrec.h txtrec/txtrec.h include/recread.h "$stage/include/"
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
