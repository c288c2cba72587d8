#!/usr/bin/env bash
# Builds the benchmark (preset linux, Release) and runs it: the classify call,
# its phases and its floors at one thread and at all threads, medians of 11
# calls. `run-bench.sh pictures` runs the pictures benchmark instead (what
# pcb-classify's --overlay and --report cost beside the call, and its
# report over a long run); `run-bench.sh batch` times whole pcb-classify runs
# (scripts/bench-batch.py: the report over 20,000 images, the split of jobs
# and threads). Extra arguments go to the benchmark (e.g.
# --benchmark_filter=classify) or the script.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=pcb_bench
if [ "${1:-}" = batch ]; then
  shift
  PCB_TARGET=pcb-classify bash "$root/scripts/setup.sh" linux
  cmake --build "$root/build" --target write-bench-scene >/dev/null
  exec /usr/bin/python3 "$root/scripts/bench-batch.py" --tool "$root/build/tools/pcb-classify" "$@"
fi
if [ "${1:-}" = pictures ]; then
  program=pcb_bench_pictures
  shift
fi
PCB_TARGET=$program bash "$root/scripts/setup.sh" linux
cd "$root/build"
exec "bench/$program" "$@"
