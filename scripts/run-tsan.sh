#!/usr/bin/env bash
# Builds the tree with ThreadSanitizer (clang, LLVM's OpenMP runtime) and runs
# the tests labelled `threads` with the runtime's Archer tool, which tells the
# sanitizer about OpenMP's own synchronisation. Any report fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh linux-tsan
archer=$(ls /usr/lib/llvm-*/lib/libarcher.so 2>/dev/null | sort -V | tail -n 1)
if [ -z "$archer" ]; then
  echo "run-tsan.sh: libarcher.so of LLVM's OpenMP runtime not found (package libomp-dev)" >&2
  exit 1
fi
OMP_TOOL_LIBRARIES=$archer ctest --preset linux-tsan --parallel "$(nproc)"
