#!/usr/bin/env bash
# Installs, from Debian's archive, whatever the build and the tests need and
# this machine lacks. Needs root or sudo only when something is missing.
set -euo pipefail

packages=(cmake make g++ pkg-config libgtest-dev libmatio-dev zlib1g-dev libdeflate-dev libhdf5-dev libcli11-dev nlohmann-json3-dev binutils
          locales python3 python3-numpy python3-scipy python3-h5py python3-pandas)
# The real hosts: Octave (octave-cli, mkoctfile) and the Python package's tests.
packages+=(octave octave-dev python3-pytest)
# Installing the Python package offline: a venv with pip and setuptools from Debian.
packages+=(python3-venv python3-pip python3-setuptools)
# recread.plot, the dask conversion example, recordings as dask and xarray arrays, and the MNE reader.
packages+=(python3-matplotlib python3-dask python3-distributed python3-xarray python3-mne)
# A real terminal for the progress lines' test: tmux.
packages+=(tmux)
# The fuzz targets: clang 14 and its libFuzzer runtime.
packages+=(clang-14 libclang-rt-14-dev)
# The Windows builds (MinGW-w64's -posix compilers, which have std::thread, and zlib built for them) and
# Wine to run their tests: wine64 for x86_64; the 32-bit Wine (wine32, of the i386 architecture) for i686.
packages+=(mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev wine wine64)
windows32=(wine32:i386)

absent() {
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || echo "$package"
  done
}
mapfile -t missing < <(absent "${packages[@]}")
mapfile -t missing32 < <(absent "${windows32[@]}")
# The BIDS validator the exchange formats' tests run: the npm package, with the machine's Node.js
# and npm, installed globally (bids-validator on PATH). Without npm or the registry it is left
# out with a warning, and those tests skip, naming why.
bids_validator_version=1.15.0
install_bids_validator() {
  [ "$(bids-validator --version 2>/dev/null)" = "$bids_validator_version" ] && return 0
  if ! command -v npm >/dev/null; then
    echo "warning: no npm: bids-validator is not installed (the BIDS tests will skip)" >&2
    return 0
  fi
  local as_root=() attempt
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  echo "installing: bids-validator@$bids_validator_version (npm)"
  for attempt in 1 2 3; do
    "${as_root[@]}" npm install -g --no-audit --no-fund --loglevel=error "bids-validator@$bids_validator_version" </dev/null &&
      return 0
    echo "npm install failed (attempt $attempt)" >&2
    sleep $((attempt * 5))
  done
  echo "warning: bids-validator could not be installed (the BIDS tests will skip)" >&2
}
[ ${#missing[@]} -eq 0 ] && [ ${#missing32[@]} -eq 0 ] && { install_bids_validator; exit; }

run_as_root=()
[ "$(id -u)" -eq 0 ] || run_as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
# Never a question: kept configuration files stay as they are.
apt_options=(-y -qq --no-install-recommends -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold)
# A package list or download that fails once (the network) is tried again.
apt_get() {
  local attempt
  for attempt in 1 2 3; do
    "${run_as_root[@]}" apt-get "$@" </dev/null && return 0
    echo "apt-get $1 failed (attempt $attempt)" >&2
    sleep $((attempt * 5))
  done
  return 1
}
# An installation that was interrupted before is finished first.
"${run_as_root[@]}" dpkg --configure -a </dev/null

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  apt_get update -qq
  apt_get install "${apt_options[@]}" "${missing[@]}"
fi
# The 32-bit Wine last, once everything of the machine's own architecture is in place: its i386
# libraries must be of exactly the versions of their amd64 twins, so apt brings those (libc6 among
# them) up to the same version in the same step.
if [ ${#missing32[@]} -gt 0 ]; then
  echo "installing: ${missing32[*]}"
  dpkg --print-foreign-architectures | grep -qx i386 || "${run_as_root[@]}" dpkg --add-architecture i386
  apt_get update -qq
  apt_get install "${apt_options[@]}" "${missing32[@]}"
fi
install_bids_validator
