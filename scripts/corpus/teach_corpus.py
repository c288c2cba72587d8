"""The test corpus taught and classified, its verdicts counted.

Usage: /usr/bin/python3 scripts/corpus/teach_corpus.py [CORPUS_DIR [WORK_DIR]]
  CORPUS_DIR  default ../shared/corpus beside the source tree
  WORK_DIR    default build/teach-corpus: taught sets, reports, teach logs, JSON Lines

Teaches the five boards of the test corpus from their golden images with pcb-teach, then
classifies every scene (scenes/ and hard/) with the five taught data sets together through
pcb-classify --json, and prints the verdicts' right / wrong / none counts per set and per
board as Markdown (figures.py). Each set is classified in one run per colour-weights policy
(--weights) and order: a fixed shuffled order that interleaves the boards as a line making
several products presents them, and name order (each board's images in a row); and image by
image, each from freshly loaded data sets. A drifting sequence follows: one scene whose
brightness rises from 0.7 to 1.3 over 40 images and falls back over 40, classified in one
run per policy (sequences.py). The other instances of instances/ and the turned and scaled
boards of tilted/ are classified image by image too, and so are the photorealistic renders
of photo/scenes with the boards taught from photo/boards; every set once more image by image
with --tolerant (the second look and the counting verdict). tilted/ is made by
make_tilted.py into build/cache/tilted (kept while it is up to date); it needs Debian's
python3 with python3-opencv, and kicad, kicad-demos and librsvg2-bin to plot the boards'
layers the first time (scripts/teach-corpus.sh installs those missing). The teaching times
go to standard error, the figures to standard output. Takes minutes (the video board is
20.7 MP); it is no test.
Needs the built tools (cmake --build --preset linux).
"""
import argparse
import glob
import json
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True   # keep the source tree free of __pycache__
import figures  # noqa: E402
import runs  # noqa: E402
import sequences  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BIN = os.path.join(ROOT, "build", "tools")
TILTED = os.path.join(ROOT, "build", "cache", "tilted")
# pcb-teach's exit status when the data set is written but its self-check warns: it
# classifies all the same.
SELF_CHECK_WARNS = 3


def run(command, what, **streams):
    """Runs a program to its end; a failure ends the corpus run with one line on what it did."""
    status = subprocess.run(command, **streams).returncode
    if status != 0:
        sys.exit("teach_corpus.py: %s %s: exit %d" % (os.path.basename(command[0]), what, status))


def teach(boards_dir, refs_dir, prefix, work):
    """Teaches every board of boards_dir into refs_dir, its report and logs in work named
    <prefix><board>-...; returns the --reference arguments of the taught sets."""
    os.makedirs(refs_dir, exist_ok=True)
    references = []
    for info in sorted(glob.glob(os.path.join(boards_dir, "*", "info.json"))):
        folder = os.path.dirname(info)
        name = os.path.basename(folder)
        with open(info) as f:
            pixel = json.load(f)["mmPerPixel"]
        logs = os.path.join(work, prefix + name)
        start = time.monotonic()
        with open(logs + "-teach.txt", "w") as out, open(logs + "-teach.err", "w") as err:
            status = subprocess.run(
                [os.path.join(BIN, "pcb-teach"), "--golden", os.path.join(folder, "golden.png"),
                 "--out", os.path.join(refs_dir, name), "--kind", "1", "--primary-id", name,
                 "--pixel-size", str(pixel), "--report", logs + "-report.png", "--force"],
                stdout=out, stderr=err).returncode
        if status not in (0, SELF_CHECK_WARNS):
            with open(logs + "-teach.err") as err:
                sys.stderr.write(err.read())
            sys.exit(1)
        print("%-20s taught in %5.1f s, self-check exit %d" % (prefix + name, time.monotonic() - start, status),
              file=sys.stderr, flush=True)
        references += ["--reference", os.path.join(refs_dir, name)]
    return references


def classify_in_one_run(work, references, sequence):
    """The sequence of WORK/<sequence>-order.txt in one pcb-classify run per policy."""
    with open(runs.order_file(work, sequence)) as f:
        images = f.read().splitlines()
    for policy in runs.POLICIES:
        run([os.path.join(BIN, "pcb-classify"), "--quiet", "--json", "--weights", policy,
             "--out", runs.records_file(work, sequence, policy)] + references + images,
            "of %s, --weights %s" % (sequence, policy))


def classify_image_by_image(work, references, set_name, folder):
    """Every image of the folder in a pcb-classify run of its own, once per look."""
    outputs = {look: open(runs.records_file(work, set_name, look), "w") for look in runs.LOOKS}
    try:
        for image in sorted(glob.glob(os.path.join(folder, "*.jpg"))):
            for look, options in runs.LOOKS.items():
                run([os.path.join(BIN, "pcb-classify"), "--quiet", "--json"] + options + references + [image],
                    " ".join(options + [image]), stdout=outputs[look], stderr=subprocess.DEVNULL)
    finally:
        for output in outputs.values():
            output.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("corpus", nargs="?", default=os.path.join(ROOT, os.pardir, "shared", "corpus"))
    parser.add_argument("work", nargs="?", default=os.path.join(ROOT, "build", "teach-corpus"))
    args = parser.parse_args()
    if not os.path.isdir(args.corpus):
        sys.exit("teach_corpus.py: no test corpus in %s" % args.corpus)
    corpus, work = os.path.abspath(args.corpus), args.work

    references = teach(os.path.join(corpus, "boards"), os.path.join(work, "refs"), "", work)
    photo_references = teach(os.path.join(corpus, "photo", "boards"), os.path.join(work, "photo-refs"), "photo-", work)

    sequences.write_orders(corpus, work)
    sequences.write_drift(corpus, work)
    for order in runs.ORDERS:
        for set_name in runs.ORDERED_SETS:
            classify_in_one_run(work, references, runs.sequence(set_name, order))
    classify_in_one_run(work, references, runs.DRIFT)

    run([sys.executable, os.path.join(HERE, "make_tilted.py"), "--corpus", corpus, "--out", TILTED],
        "make_tilted.py into " + TILTED, stdout=sys.stderr)
    for set_name in runs.IMAGE_BY_IMAGE_SETS:
        classify_image_by_image(work, photo_references if set_name == "photo" else references, set_name,
                                runs.set_dir(set_name, corpus, work, TILTED))

    figures.print_figures(corpus, work, TILTED)


if __name__ == "__main__":
    main()
