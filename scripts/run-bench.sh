#!/usr/bin/env bash
# Builds the benchmark (preset linux, Release) and runs it: the classify call,
# its phases and its floors at one thread and at all threads, medians of 11
# calls. `run-bench.sh pictures` runs the pictures benchmark instead (what
# pcb-classify's --overlay and --report cost beside the call). Extra
# arguments go to the benchmark (e.g. --benchmark_filter=classify).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=pcb_bench
if [ "${1:-}" = pictures ]; then
  program=pcb_bench_pictures
  shift
fi
PCB_TARGET=$program bash "$root/scripts/setup.sh" linux
cd "$root/build"
exec "bench/$program" "$@"
