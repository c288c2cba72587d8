#!/usr/bin/env bash
# Teaches the five boards of the test corpus from their golden images with
# pcb-teach, then classifies every scene (scenes/, hard/, instances/ and
# tilted/) with the five taught data sets together through pcb-classify
# --json, and prints the verdicts' right / wrong / none counts per set and per
# board as Markdown. Each set is classified three times: in one run over all
# its images, as a line classifies one board after another (every
# classification rescales the data sets' colour weights, so an image sees the
# weights its predecessors left); image by image, each from freshly loaded
# data sets; and image by image with --tolerant (the second look and the
# counting verdict).
# tilted/ is made by scripts/make-tilted.py into build/cache/tilted (kept
# while it is up to date); it needs Debian's python3 with python3-opencv, and
# kicad, kicad-demos and librsvg2-bin to plot the boards' layers the first time.
# Takes minutes (the video board is 20.7 MP); it is no test.
#
# Usage: scripts/teach-corpus.sh [CORPUS_DIR [WORK_DIR]]
#   CORPUS_DIR  default ../shared/corpus beside the source tree
#   WORK_DIR    default build/teach-corpus: taught sets, reports, teach logs, JSON Lines
# Needs the built tools (cmake --build --preset linux) and python3.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
corpus=$(cd "${1:-$root/../shared/corpus}" && pwd)
work=${2:-$root/build/teach-corpus}
bin=$root/build/tools
mkdir -p "$work/refs"

references=()
for info in "$corpus"/boards/*/info.json; do
  dir=$(dirname "$info")
  name=$(basename "$dir")
  pixel=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["mmPerPixel"])' "$info")
  start=$(date +%s.%N)
  status=0
  "$bin/pcb-teach" --golden "$dir/golden.png" --out "$work/refs/$name" --kind 1 --primary-id "$name" \
    --pixel-size "$pixel" --report "$work/$name-report.png" --force >"$work/$name-teach.txt" 2>"$work/$name-teach.err" ||
    status=$?
  [ "$status" -eq 0 ] || [ "$status" -eq 3 ] || { cat "$work/$name-teach.err" >&2; exit 1; }
  printf '%-14s taught in %5.1f s, self-check exit %d\n' "$name" "$(echo "$(date +%s.%N) - $start" | bc)" "$status" >&2
  references+=(--reference "$work/refs/$name")
done

tilted=$root/build/cache/tilted
/usr/bin/python3 "$root/scripts/make-tilted.py" --corpus "$corpus" --out "$tilted" >&2

set_dir() {
  if [ "$1" = tilted ]; then echo "$tilted"; else echo "$corpus/$1"; fi
}

for set in scenes hard instances tilted; do
  dir=$(set_dir "$set")
  "$bin/pcb-classify" --quiet --json --out "$work/$set.jsonl" "${references[@]}" "$dir"/*.jpg
  : >"$work/$set-fresh.jsonl"
  : >"$work/$set-tolerant.jsonl"
  for image in "$dir"/*.jpg; do
    "$bin/pcb-classify" --quiet --json "${references[@]}" "$image" >>"$work/$set-fresh.jsonl" 2>/dev/null
    "$bin/pcb-classify" --quiet --json --tolerant "${references[@]}" "$image" >>"$work/$set-tolerant.jsonl" 2>/dev/null
  done
done

python3 - "$corpus" "$tilted" "$work" <<'PY'
import json, os, sys
corpus, tilted, work = sys.argv[1], sys.argv[2], sys.argv[3]
names = {"": "in one run", "-fresh": "image by image, fresh data sets",
         "-tolerant": "image by image, fresh data sets, --tolerant"}
runs = [(s, r) for r in ("", "-fresh", "-tolerant") for s in ("scenes", "hard", "instances", "tilted")]
summary = {}
for set_name, run in runs:
    truth = {}
    with open(os.path.join(tilted if set_name == "tilted" else os.path.join(corpus, set_name), "truth.jsonl")) as f:
        for line in f:
            t = json.loads(line)
            truth[t["file"]] = t
    per_board, per_set, notes = {}, {}, []
    with open(os.path.join(work, set_name + run + ".jsonl")) as f:
        for line in f:
            r = json.loads(line)
            name = os.path.basename(r["image"])
            t = truth[name]
            v = r.get("verdict", {"orientation": "none", "primaryId": ""})
            if v["orientation"] == "none":
                outcome = "none"
            elif v["primaryId"] == t["board"] and v["orientation"] == t["orientation"]:
                outcome = "right"
            else:
                outcome = "wrong"
            per_board.setdefault(t["board"], {"right": 0, "wrong": 0, "none": 0})[outcome] += 1
            if outcome == "right" or outcome == "wrong":
                per_set.setdefault(v["primaryId"], {"right": 0, "wrong": 0})[outcome] += 1
            if outcome != "right":
                extra = ""
                if "boardInFrame" in t:
                    extra = ", board in frame %.0f %%, %s" % (100 * t["boardInFrame"], "+".join(t.get("kinds", [])) or "-")
                if "scalePct" in t:
                    extra += ", turned %.1f deg, scaled %+.1f %%" % (t["rotationDeg"], t["scalePct"])
                notes.append("- %s (%s %s): %s %s %s, margin %.2f%s" % (
                    name, t["board"], t["orientation"], outcome, v.get("primaryId", ""), v["orientation"],
                    v.get("margin", 0.0), extra))
    print("\n### %s, %s\n" % (set_name, names[run]))
    print("| board | right | wrong | none |\n|---|---|---|---|")
    for board in sorted(per_board):
        c = per_board[board]
        print("| %s | %d | %d | %d |" % (board, c["right"], c["wrong"], c["none"]))
    total = {k: sum(c[k] for c in per_board.values()) for k in ("right", "wrong", "none")}
    print("| all | %d | %d | %d |" % (total["right"], total["wrong"], total["none"]))
    summary[set_name, run] = total
    print("\n| taught set named | right | wrong |\n|---|---|---|")
    for s in sorted(per_set):
        print("| %s | %d | %d |" % (s, per_set[s]["right"], per_set[s]["wrong"]))
    if notes:
        print("\nNot right:\n")
        print("\n".join(notes))
print("\n### Right / wrong / none per set\n")
print("| set | %s |\n|---|---|---|---|" % " | ".join(names[r] for r in ("", "-fresh", "-tolerant")))
for set_name in ("scenes", "hard", "instances", "tilted"):
    print("| %s | %s |" % (set_name, " | ".join("%(right)d / %(wrong)d / %(none)d" % summary[set_name, r]
                                              for r in ("", "-fresh", "-tolerant"))))
PY
