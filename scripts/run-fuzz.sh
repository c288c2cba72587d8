#!/usr/bin/env bash
# Builds the libFuzzer targets (preset linux-fuzz) and runs each for a fixed
# time, starting from its committed seed corpus in fuzz/corpus/:
#   run-fuzz.sh [SECONDS [TARGET...]]      (default: 25 s, every target)
# New inputs go to build-fuzz/corpus/, crashes to build-fuzz/findings/; any
# finding fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-25}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_manifest fuzz_result_record fuzz_station_config fuzz_classify fuzz_c_classify)

bash scripts/setup.sh linux-fuzz
out=$root/build-fuzz
mkdir -p "$out/findings" "$out/scratch"
status=0
for target in "${targets[@]}"; do
  mkdir -p "$out/corpus/$target"
  echo "== $target: $seconds s"
  # The targets write their scratch files and logs below the working directory.
  (cd "$out/scratch" &&
   ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
   "$out/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
     -artifact_prefix="$out/findings/$target-" "$out/corpus/$target" "$root/fuzz/corpus/$target" \
     2>"$out/$target.log") || { status=1; echo "$target: finding, see $out/$target.log"; tail -n 40 "$out/$target.log"; }
  grep -E "^stat::number_of_executed_units|^#[0-9]+ *DONE" "$out/$target.log" | tail -n 1 || true
done
exit $status
