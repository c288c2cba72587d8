#!/usr/bin/env bash
# Builds the library and classifies the bundled example boards.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
PCB_TARGET=pcb-classify bash "$root/scripts/setup.sh" "$root/build" -DPCB_BUILD_TESTS=ON -DPCB_BUILD_BENCHMARKS=ON
cd "$root/examples"
references=()
for dir in references/*/; do references+=(--reference "${dir%/}"); done
"$root/build/tools/pcb-classify" "${references[@]}" boards/*.png | grep -v '^Info: '
