#!/usr/bin/env bash
# The whole check, as CI runs it, one job after another:
#   linux           the suite in a normal build (preset linux)
#   packages        the Debian package and the Python wheel, made as
#                   scripts/package-linux.sh makes them for a user
#   linux-sanitize  the suite under AddressSanitizer + UndefinedBehaviorSanitizer
#   threads         the concurrency tests under ThreadSanitizer
#   includes        the include graph of the sources (scripts/include-graph.py)
#   fuzzing         short runs of every fuzz target
#   windows         the Windows dependencies built (or reused), the suite built
#                   with MinGW-w64 and run under Wine (preset windows-mingw)
#   platforms       records and log lines of the Linux and the Windows build compared
# Each job's output goes to build-logs/<job>.log; the terminal shows the test
# runners' own summary lines, then one line per job and an overall line, and
# the end of the log of each failed job. PCB_VERBOSE=1 shows everything.
# run-tests.sh [JOB...] runs the named jobs only. Exits non-zero if any job fails.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
cd "$root"
logs=$root/build-logs
mkdir -p "$logs"

job_linux() { bash scripts/setup.sh linux && ctest --preset linux --parallel "$jobs"; }
# The script's last two lines name the wheel and the .deb it made.
job_packages() { local made; made=$(bash scripts/package-linux.sh) && ls -l $(tail -n 2 <<<"$made"); }
job_linux-sanitize() { bash scripts/setup.sh linux-sanitize && ctest --preset linux-sanitize --parallel "$jobs"; }
job_includes() { python3 scripts/include-graph.py; }
job_threads() { bash scripts/run-tsan.sh; }
job_fuzzing() { bash scripts/run-fuzz.sh 20; }
# A program that Wine fails to start on a loaded machine ends at once with no
# output of its own; such a test gets one more run, and a real failure fails both.
job_windows() { bash scripts/setup.sh windows-mingw && ctest --preset windows-mingw --parallel "$jobs" --repeat until-pass:2; }
job_platforms() { bash scripts/compare-platforms.sh; }
all_jobs=(linux packages linux-sanitize includes threads fuzzing windows platforms)

# The lines a test runner prints as its verdict: CTest's summary and failed
# tests, the fuzz runs' totals, the comparison's result.
summary='^[0-9]+% tests passed|^The following tests|^[[:space:]]+[0-9]+ - .*\((Failed|Timeout|Not Run|Skipped|SEGFAULT|Subprocess)|^Total Test time|^== |^stat::number_of_executed_units|^#[0-9]+ *DONE|^compare-platforms:|: finding, see'

run_job() { # name
  local name=$1 log=$logs/$1.log started=$SECONDS status
  : > "$log"
  if [ "${PCB_VERBOSE:-0}" = 1 ]; then
    "job_$name" 2>&1 | tee -a "$log"
  else
    "job_$name" 2>&1 | tee -a "$log" | grep --line-buffered -E "$summary"
  fi
  status=${PIPESTATUS[0]}
  durations[$name]=$((SECONDS - started))
  statuses[$name]=$status
}

format_time() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

declare -A durations statuses
selected=("$@")
[ ${#selected[@]} -gt 0 ] || selected=("${all_jobs[@]}")
for name in "${selected[@]}"; do
  declare -F "job_$name" >/dev/null || { echo "run-tests.sh: no job named $name (jobs: ${all_jobs[*]})" >&2; exit 2; }
done
started=$SECONDS
for name in "${selected[@]}"; do
  echo "== job $name (log: $logs/$name.log)"
  run_job "$name"
done

failed=0
for name in "${selected[@]}"; do
  if [ "${statuses[$name]}" -ne 0 ]; then
    failed=$((failed + 1))
    echo
    echo "== end of $logs/$name.log"
    tail -n 40 "$logs/$name.log"
  fi
done
echo
for name in "${selected[@]}"; do
  if [ "${statuses[$name]}" -eq 0 ]; then verdict=passed; else verdict=FAILED; fi
  printf '%-16s %-7s %s\n' "$name" "$verdict" "$(format_time "${durations[$name]}")"
done
total=$(format_time $((SECONDS - started)))
if [ $failed -eq 0 ]; then
  echo "All ${#selected[@]} jobs passed in $total"
else
  echo "$failed of ${#selected[@]} jobs FAILED in $total (logs in $logs)"
  exit 1
fi
