#!/usr/bin/env bash
# The whole check, as CI runs it: the suite in a normal build and under
# AddressSanitizer + UndefinedBehaviorSanitizer (the presets linux and
# linux-sanitize), the concurrency tests under ThreadSanitizer, short runs of
# every fuzz target, and the Windows branch compiled with MinGW-w64. Any
# failure or sanitizer report fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
cd "$root"

for preset in linux linux-sanitize; do
  bash scripts/setup.sh "$preset"
  ctest --preset "$preset" --parallel "$jobs"
done
python3 scripts/include-graph.py
bash scripts/run-tsan.sh
bash scripts/run-fuzz.sh 20
bash scripts/check-windows-compile.sh
