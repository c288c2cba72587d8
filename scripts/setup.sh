#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing) and
# configures and builds the build tree of one preset of CMakePresets.json:
# setup.sh PRESET [cmake options...]
# PCB_TARGET limits the build to one target.
set -euo pipefail

preset=$1
shift

packages=(build-essential cmake tmux libopencv-dev libjpeg-dev zlib1g-dev nlohmann-json3-dev libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev
          pybind11-dev python3-dev python3-numpy python3-pytest python3-opencv python3-distributed help2man)
case "$preset" in
  # Mono's C# compiler and runtime, for the .NET binding and its tests; the Debian
  # package (dpkg-shlibdeps, lintian) and the wheel (python3 -m build, pip)
  linux) packages+=(mono-mcs mono-runtime dpkg-dev lintian python3-build python3-setuptools python3-wheel python3-pip) ;;
  # clang with LLVM's OpenMP runtime (and its Archer tool), libFuzzer and the sanitizers' runtimes
  linux-tsan | linux-fuzz) packages+=(clang libomp-dev libclang-rt-dev) ;;
  # the dependencies built for Windows from Debian's sources, Wine to run the programs, llvm-dlltool
  # for MSVC's import library, clang and lld-link for the host built for MSVC's ABI, Mono's C#
  # compiler for the package's .NET binding
  windows-mingw) packages+=(wine wine64 llvm clang lld mono-mcs) ;;
esac
bash "$(dirname "$0")/install-packages.sh" "${packages[@]}"

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [ "$preset" = windows-mingw ]; then
  bash scripts/build-windows-deps.sh
fi
cmake --preset "$preset" "$@" >/dev/null
cmake --build --preset "$preset" --parallel "$(nproc)" ${PCB_TARGET:+--target "$PCB_TARGET"}
