#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing) and
# configures and builds the build tree of one preset of CMakePresets.json:
# setup.sh PRESET [cmake options...]
# PCB_TARGET limits the build to one target.
set -euo pipefail

preset=$1
shift

packages=(build-essential cmake libopencv-dev nlohmann-json3-dev libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev
          pybind11-dev python3-dev python3-numpy python3-pytest python3-opencv python3-distributed)
case "$preset" in
  # clang with LLVM's OpenMP runtime (and its Archer tool), libFuzzer and the sanitizers' runtimes
  linux-tsan | linux-fuzz) packages+=(clang libomp-dev libclang-rt-dev) ;;
  windows-mingw-compile) packages+=(g++-mingw-w64-x86-64) ;;
esac
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset "$preset" "$@" >/dev/null
cmake --build --preset "$preset" --parallel "$(nproc)" ${PCB_TARGET:+--target "$PCB_TARGET"}
