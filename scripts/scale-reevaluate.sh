#!/usr/bin/env bash
# Measures pcb-reevaluate on this machine's own cluster: images per second for
# 1, 2 and 4 worker processes with the machine's cores split between them
# (each worker classifies that many images at once, one thread each), on the
# corpus scenes (four copies of the 30 scenes, against the three example
# products) and on copies of the benchmark's 20 MP scene (against its four
# products); then the cost of a task beyond its images. Prints Markdown. Takes
# minutes; it is no test.
#
# Usage: scripts/scale-reevaluate.sh [CORPUS_DIR [WORK_DIR]]
#   CORPUS_DIR  default ../shared/corpus beside the source tree
#   WORK_DIR    default build/scale-reevaluate
# Needs the built tree (cmake --build --preset linux).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
corpus=$(cd "${1:-$root/../shared/corpus}" && pwd)
work=${2:-$root/build/scale-reevaluate}
python=/usr/bin/python3
cores=$(nproc)
rm -rf "$work"
mkdir -p "$work/corpus" "$work/bench"

# The archives: the corpus scenes four times over (120 images, 1-21 MP JPEGs)
# and the benchmark's scene sixty times (20 MP PNG), as links; both make one-image
# shards by default (an archive under 512 images).
for copy in 1 2 3 4; do
  for scene in "$corpus"/scenes/*.jpg; do
    ln -s "$scene" "$work/corpus/$copy-$(basename "$scene")"
  done
done
"$root/build/bench/write-bench-scene" "$work/bench-data"
for copy in $(seq -w 1 60); do
  ln -s "$work/bench-data/scene.png" "$work/bench/scene-$copy.png"
done
corpusRefs=()
for dir in "$root"/examples/references/*/; do corpusRefs+=(--reference "${dir%/}"); done
benchRefs=()
for dir in "$work"/bench-data/product-*/; do benchRefs+=(--reference "${dir%/}"); done

rate() { # archive, workers, refs...: images per second of the classification
  local archive=$1 workers=$2
  shift 2
  local out="$work/run-$(basename "$archive")-$workers"
  "$root/build/python/pcb-reevaluate" "$@" --workers "$workers" --threads $((cores / workers)) \
    --out "$out" "$archive" 2>/dev/null || true
  "$python" -c 'import json, sys; r = json.load(open(sys.argv[1]))["thisRun"]; print("%.1f" % (r["images"] / r["seconds"]))' \
    "$out/summary.json"
}

echo "| worker processes x images at once | corpus scenes (img/s) | benchmark's 20 MP scene (img/s) |"
echo "|---|---|---|"
for workers in 1 2 4; do
  echo "| $workers x $((cores / workers)) | $(rate "$work/corpus" "$workers" "${corpusRefs[@]}") |" \
       "$(rate "$work/bench" "$workers" "${benchRefs[@]}") |"
done

# The cost of a task beyond its images: 2000 one-image shards of paths that
# do not exist (each gets its error line at once), on 2 workers.
seq -f "$work/missing/%04g.png" 1 2000 >"$work/missing.txt"
"$root/build/python/pcb-reevaluate" "${corpusRefs[@]}" --workers 2 --threads $((cores / 2)) --shard-size 1 \
  --out "$work/run-missing" "$work/missing.txt" 2>/dev/null || true
"$python" -c 'import json, sys; r = json.load(open(sys.argv[1]))["thisRun"]
print("\n%d tasks of one missing image in %.2f s: %.2f ms a task" % (r["shards"], r["seconds"], 1000 * r["seconds"] / r["shards"]))' \
  "$work/run-missing/summary.json"
