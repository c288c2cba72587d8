#!/usr/bin/env bash
# Builds and runs the whole test suite twice: a normal build, and one with
# AddressSanitizer and UndefinedBehaviorSanitizer that fails on any report.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

bash "$root/scripts/setup.sh" "$root/build" -DPCB_BUILD_TESTS=ON -DPCB_BUILD_BENCHMARKS=ON
ctest --test-dir "$root/build" --output-on-failure --parallel "$jobs"

bash "$root/scripts/setup.sh" "$root/build-sanitize" -DPCB_BUILD_TESTS=ON -DPCB_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir "$root/build-sanitize" --output-on-failure --parallel "$jobs"
