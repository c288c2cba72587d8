#!/usr/bin/env bash
# Teaches the five boards of the test corpus from their golden images with
# pcb-teach, then classifies every scene (scenes/ and hard/) with the five
# taught data sets together through pcb-classify --json, and prints the
# verdicts' right / wrong / none counts per set and per board as Markdown.
# Each set is classified in one run per colour-weights policy (--weights) and
# order: a fixed shuffled order that interleaves the boards as a line making
# several products presents them, and name order (each board's images in a
# row); and image by image, each from freshly loaded data sets. A drifting
# sequence follows: one scene whose brightness rises from 0.7 to 1.3 over 40
# images and falls back over 40, classified in one run per policy. The other
# instances of instances/ and the turned and scaled boards of tilted/ are
# classified image by image too, and so are the photorealistic renders of
# photo/scenes with the boards taught from photo/boards; every set once more
# image by image with --tolerant (the second look and the counting verdict). tilted/ is made by
# scripts/make-tilted.py into build/cache/tilted (kept while it is up to
# date); it needs Debian's python3 with python3-opencv, and kicad, kicad-demos
# and librsvg2-bin to plot the boards' layers the first time.
# Takes minutes (the video board is 20.7 MP); it is no test.
#
# Usage: scripts/teach-corpus.sh [CORPUS_DIR [WORK_DIR]]
#   CORPUS_DIR  default ../shared/corpus beside the source tree
#   WORK_DIR    default build/teach-corpus: taught sets, reports, teach logs, JSON Lines
# Needs the built tools (cmake --build --preset linux).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
corpus=$(cd "${1:-$root/../shared/corpus}" && pwd)
work=${2:-$root/build/teach-corpus}
bin=$root/build/tools
# Debian's interpreter, which python3-opencv serves, whatever python3 comes first on PATH.
python=/usr/bin/python3
mkdir -p "$work/refs"

# teach BOARDS_DIR REFS_DIR PREFIX: teaches every board of BOARDS_DIR into REFS_DIR,
# its report and logs in WORK_DIR named PREFIX<board>-..., and lists the --reference
# arguments in `taught`.
teach() {
  taught=()
  for info in "$1"/*/info.json; do
    dir=$(dirname "$info")
    name=$(basename "$dir")
    pixel=$("$python" -c 'import json,sys; print(json.load(open(sys.argv[1]))["mmPerPixel"])' "$info")
    start=$(date +%s.%N)
    status=0
    "$bin/pcb-teach" --golden "$dir/golden.png" --out "$2/$name" --kind 1 --primary-id "$name" \
      --pixel-size "$pixel" --report "$work/$3$name-report.png" --force >"$work/$3$name-teach.txt" \
      2>"$work/$3$name-teach.err" || status=$?
    [ "$status" -eq 0 ] || [ "$status" -eq 3 ] || { cat "$work/$3$name-teach.err" >&2; exit 1; }
    printf '%-20s taught in %5.1f s, self-check exit %d\n' "$3$name" "$(echo "$(date +%s.%N) - $start" | bc)" "$status" >&2
    taught+=(--reference "$2/$name")
  done
}
teach "$corpus/boards" "$work/refs" ""
references=("${taught[@]}")
mkdir -p "$work/photo-refs"
teach "$corpus/photo/boards" "$work/photo-refs" photo-
photo_references=("${taught[@]}")

policies=(every-call when-recognised fixed)
mkdir -p "$work/drift"
"$python" - "$corpus" "$work" <<'PY'
import json, os, random, sys
import cv2
import numpy as np
corpus, work = sys.argv[1], sys.argv[2]
# The same order on every run: a shuffle with a fixed seed.
for set_name in ("scenes", "hard"):
    images = sorted(f for f in os.listdir(os.path.join(corpus, set_name)) if f.endswith(".jpg"))
    random.Random(2026).shuffle(images)
    for order, names in (("shuffled", images), ("name", sorted(images))):
        with open(os.path.join(work, "%s-%s-order.txt" % (set_name, order)), "w") as f:
            f.writelines(os.path.join(corpus, set_name, name) + "\n" for name in names)
# The drift: brightness 0.7 to 1.3 in 40 steps and back, on one scene.
source = "sonde_xilinx_00.jpg"
scene = cv2.imread(os.path.join(corpus, "scenes", source), cv2.IMREAD_COLOR).astype(np.float32)
with open(os.path.join(corpus, "scenes", "truth.jsonl")) as f:
    truth = next(t for t in map(json.loads, f) if t["file"] == source)
rising = list(np.linspace(0.7, 1.3, 40))
with open(os.path.join(work, "drift", "truth.jsonl"), "w") as truth_file, \
        open(os.path.join(work, "drift-order.txt"), "w") as order:
    for k, brightness in enumerate(rising + rising[::-1]):
        name = "drift_%02d.png" % k
        cv2.imwrite(os.path.join(work, "drift", name), np.clip(np.rint(scene * brightness), 0, 255).astype(np.uint8))
        truth_file.write(json.dumps(dict(truth, file=name, brightness=round(float(brightness), 4))) + "\n")
        order.write(os.path.join(work, "drift", name) + "\n")
PY

for set in scenes-shuffled hard-shuffled scenes-name hard-name drift; do
  mapfile -t images <"$work/$set-order.txt"
  for policy in "${policies[@]}"; do
    "$bin/pcb-classify" --quiet --json --weights "$policy" --out "$work/$set-$policy.jsonl" "${references[@]}" "${images[@]}"
  done
done
tilted=$root/build/cache/tilted
"$python" "$root/scripts/make-tilted.py" --corpus "$corpus" --out "$tilted" >&2
set_dir() {
  case "$1" in
    tilted) echo "$tilted" ;;
    photo) echo "$corpus/photo/scenes" ;;
    *) echo "$corpus/$1" ;;
  esac
}
for set in scenes hard instances tilted photo; do
  refs=("${references[@]}")
  [ "$set" != photo ] || refs=("${photo_references[@]}")
  : >"$work/$set-fresh.jsonl"
  : >"$work/$set-tolerant.jsonl"
  for image in "$(set_dir "$set")"/*.jpg; do
    "$bin/pcb-classify" --quiet --json "${refs[@]}" "$image" >>"$work/$set-fresh.jsonl" 2>/dev/null
    "$bin/pcb-classify" --quiet --json --tolerant "${refs[@]}" "$image" >>"$work/$set-tolerant.jsonl" 2>/dev/null
  done
done

"$python" - "$corpus" "$work" "$tilted" <<'PY'
import json, os, sys
corpus, work, tilted = sys.argv[1], sys.argv[2], sys.argv[3]
policies = ("every-call", "when-recognised", "fixed")
runs = [(s, "-%s-%s" % (o, p), "in one run, %s order, --weights %s" % (o, p))
        for o in ("shuffled", "name") for s in ("scenes", "hard") for p in policies]
runs += [(s, "-fresh", "image by image, fresh data sets") for s in ("scenes", "hard", "instances", "tilted", "photo")]
runs += [(s, "-tolerant", "image by image, fresh data sets, --tolerant")
         for s in ("scenes", "hard", "instances", "tilted", "photo")]
runs += [("drift", "-" + p, "in one run, --weights " + p) for p in policies]
totals = []
for set_name, run, title in runs:
    truth = {}
    truth_dir = {"drift": os.path.join(work, "drift"), "tilted": tilted,
                 "photo": os.path.join(corpus, "photo", "scenes")}.get(set_name, os.path.join(corpus, set_name))
    with open(os.path.join(truth_dir, "truth.jsonl")) as f:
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
                if t.get("sceneModel") == "tilted":
                    extra += ", turned %.1f deg, scaled %+.1f %%" % (t["rotationDeg"], t["scalePct"])
                notes.append("- %s (%s %s): %s %s %s, margin %.2f%s" % (
                    name, t["board"], t["orientation"], outcome, v.get("primaryId", ""), v["orientation"],
                    v.get("margin", 0.0), extra))
    print("\n### %s, %s\n" % (set_name, title))
    print("| board | right | wrong | none |\n|---|---|---|---|")
    for board in sorted(per_board):
        c = per_board[board]
        print("| %s | %d | %d | %d |" % (board, c["right"], c["wrong"], c["none"]))
    total = {k: sum(c[k] for c in per_board.values()) for k in ("right", "wrong", "none")}
    print("| all | %d | %d | %d |" % (total["right"], total["wrong"], total["none"]))
    totals.append((set_name, title, total))
    print("\n| taught set named | right | wrong |\n|---|---|---|")
    for s in sorted(per_set):
        print("| %s | %d | %d |" % (s, per_set[s]["right"], per_set[s]["wrong"]))
    if notes:
        print("\nNot right:\n")
        print("\n".join(notes))
print("\n### Summary\n")
print("| set | run | right | wrong | none |\n|---|---|---|---|---|")
for set_name, title, total in totals:
    print("| %s | %s | %d | %d | %d |" % (set_name, title, total["right"], total["wrong"], total["none"]))
PY
