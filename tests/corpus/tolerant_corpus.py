"""--tolerant on the test corpus: wherever the record's verdict names a board, the counting
verdict names the same board and orientation, and it never names a wrong one.

  tolerant_corpus.py teach  --corpus DIR --boards SUBDIR --teach PCB_TEACH --out DIR
  tolerant_corpus.py tilted --corpus DIR --script MAKE_TILTED --out DIR
  tolerant_corpus.py check  --corpus DIR --images DIR --refs DIR --classify PCB_CLASSIFY

teach teaches every board of SUBDIR (boards or photo/boards) from its golden, as
scripts/corpus/teach_corpus.py does; tilted makes the turned and scaled scenes with
scripts/corpus/make_tilted.py; check classifies the images of DIR (a corpus folder, or the one
tilted made) with the data sets of --refs, image by image and in one run, each with and
without --tolerant, and compares. Without the corpus every mode says so in one line and
ends with 77, which CTest takes as skipped.
"""
import argparse
import json
import os
import subprocess
import sys

SKIPPED = 77
# Debian's interpreter, which python3-opencv serves, as scripts/teach-corpus.sh runs the corpus scripts.
SCENE_PYTHON = "/usr/bin/python3"


def run(command):
    done = subprocess.run(command, capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr


def teach(args):
    folder = os.path.join(args.corpus, args.boards)
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name, "info.json")) as f:
            pixel_size = json.load(f)["mmPerPixel"]
        status, _, err = run([args.teach, "--quiet", "--force", "--golden", os.path.join(folder, name, "golden.png"),
                              "--out", os.path.join(args.out, name), "--kind", "1", "--primary-id", name,
                              "--pixel-size", str(pixel_size)])
        # 3: written, but the self-check warns; it classifies all the same.
        if status not in (0, 3):
            sys.exit("pcb-teach %s: exit %d\n%s" % (name, status, err))
    return 0


def tilted(args):
    made = os.path.isfile(os.path.join(args.out, "truth.jsonl"))
    if not made and run([SCENE_PYTHON, "-c", "import pcbnew"])[0] != 0:
        # The scenes are drawn from the boards' layouts, which KiCad plots.
        print("skipped: making %s needs KiCad's pcbnew for %s (Debian: kicad, kicad-demos, librsvg2-bin)"
              % (args.out, SCENE_PYTHON))
        return SKIPPED
    status, _, err = run([SCENE_PYTHON, args.script, "--corpus", args.corpus, "--out", args.out])
    if status != 0:
        sys.exit("make_tilted.py: exit %d\n%s" % (status, err))
    return 0


def classify(args, images, tolerant):
    """The JSON line of every image, by its name, from one pcb-classify run."""
    command = [args.classify, "--quiet", "--json"] + (["--tolerant"] if tolerant else [])
    for name in sorted(os.listdir(args.refs)):
        command += ["--reference", os.path.join(args.refs, name)]
    status, out, err = run(command + images)
    if status != 0:
        sys.exit("pcb-classify: exit %d\n%s" % (status, err))
    lines = {}
    for line in out.splitlines():
        record = json.loads(line)
        if "error" in record:
            sys.exit("pcb-classify: %s: %s" % (record["image"], record["error"]))
        lines[os.path.basename(record["image"])] = record
    return lines


def named(verdict):
    return None if verdict["orientation"] == "none" else (verdict["primaryId"], verdict["orientation"])


def outcome(verdict, truth):
    if named(verdict) is None:
        return "none"
    return "right" if named(verdict) == (truth["board"], truth["orientation"]) else "wrong"


def without_verdict(line):
    return {key: value for key, value in line.items() if key not in ("verdict", "why")}


def compare(how, names, record_lines, tolerant_lines, truth):
    """The faults of one way of classifying, and its right / wrong / none counts per form."""
    faults = []
    tally = {form: {"right": 0, "wrong": 0, "none": 0} for form in ("record", "tolerant")}
    for name in names:
        plain, tolerant = record_lines[name], tolerant_lines[name]
        record_verdict, counting = plain["verdict"], tolerant["verdict"]
        tally["record"][outcome(record_verdict, truth[name])] += 1
        tally["tolerant"][outcome(counting, truth[name])] += 1
        if without_verdict(plain) != without_verdict(tolerant):
            faults.append("%s, %s: --tolerant changed the record" % (name, how))
        if named(record_verdict) is not None and named(counting) != named(record_verdict):
            faults.append("%s, %s: the record's verdict names %s, --tolerant %s (score %.2f, margin %.2f)" % (
                name, how, named(record_verdict), named(counting), counting["score"], counting["margin"]))
        if outcome(counting, truth[name]) == "wrong":
            faults.append("%s, %s: --tolerant names %s, the board is %s %s" % (
                name, how, named(counting), truth[name]["board"], truth[name]["orientation"]))
    return faults, tally


def check(args):
    images_dir = os.path.join(args.corpus, args.images)
    if not os.path.isdir(images_dir):
        print("skipped: no folder %s (tilted/ is made where KiCad is installed)" % images_dir)
        return SKIPPED
    with open(os.path.join(images_dir, "truth.jsonl")) as f:
        truth = {t["file"]: t for t in map(json.loads, f)}
    names = sorted(name for name in os.listdir(images_dir) if name.endswith(".jpg"))
    paths = [os.path.join(images_dir, name) for name in names]
    ways = {"image by image": [], "in one run": []}
    for tolerant in (False, True):
        merged = {}
        for path in paths:
            merged.update(classify(args, [path], tolerant))
        ways["image by image"].append(merged)
        ways["in one run"].append(classify(args, paths, tolerant))
    faults = []
    for how, (record_lines, tolerant_lines) in ways.items():
        found, tally = compare(how, names, record_lines, tolerant_lines, truth)
        faults += found
        print("%s, %s: right / wrong / none %s, --tolerant %s" % (
            args.images, how, "%(right)d / %(wrong)d / %(none)d" % tally["record"],
            "%(right)d / %(wrong)d / %(none)d" % tally["tolerant"]))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("mode", choices=("teach", "tilted", "check"))
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--boards")
    parser.add_argument("--teach")
    parser.add_argument("--script")
    parser.add_argument("--out")
    parser.add_argument("--images")
    parser.add_argument("--refs")
    parser.add_argument("--classify")
    args = parser.parse_args()
    if not os.path.isdir(os.path.join(args.corpus, "boards")):
        print("skipped: no test corpus in %s (PCB_CORPUS_DIR names the folder; configure with "
              "-DPCB_CORPUS_DIR=... to point at it)" % args.corpus)
        return SKIPPED
    return {"teach": teach, "tilted": tilted, "check": check}[args.mode](args)


if __name__ == "__main__":
    sys.exit(main())
