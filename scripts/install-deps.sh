#!/usr/bin/env bash
# Installs, from Debian's archive, whatever the build and the tests need and
# this machine lacks. Needs root or sudo only when something is missing.
set -euo pipefail

packages=(cmake make g++ pkg-config libgtest-dev libmatio-dev zlib1g-dev libdeflate-dev libhdf5-dev libcli11-dev binutils
          locales python3 python3-numpy python3-scipy python3-h5py python3-pandas)
# The real hosts: Octave (octave-cli, mkoctfile) and the Python package's tests.
packages+=(octave octave-dev python3-pytest)
# recread.plot and the dask conversion example.
packages+=(python3-matplotlib python3-dask python3-distributed)
# The fuzz targets: clang 14 and its libFuzzer runtime.
packages+=(clang-14 libclang-rt-14-dev)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
run_as_root=()
[ "$(id -u)" -eq 0 ] || run_as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${run_as_root[@]}" apt-get update -qq
"${run_as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
