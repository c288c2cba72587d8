"""The sequences the corpus run classifies in one pcb-classify run each.

Usage: /usr/bin/python3 scripts/corpus/sequences.py CORPUS_DIR WORK_DIR

Writes WORK_DIR/<set>-<order>-order.txt for scenes/ and hard/, in a fixed shuffled order
that interleaves the boards and in name order, and the drift: one scene whose brightness
rises from 0.7 to 1.3 over 40 images and falls back over 40, as WORK_DIR/drift/drift_NN.png
with its truth.jsonl (the scene's truth line with the image's brightness), and
WORK_DIR/drift-order.txt.
"""
import json
import os
import random
import sys

import cv2
import numpy as np

sys.dont_write_bytecode = True   # keep the source tree free of __pycache__
import runs  # noqa: E402

SHUFFLE_SEED = 2026
DRIFT_SOURCE = "sonde_xilinx_00.jpg"
DRIFT_STEPS = 40
DRIFT_RANGE = (0.7, 1.3)


def write_list(path, lines):
    with open(path, "w") as f:
        f.writelines(line + "\n" for line in lines)


def write_orders(corpus, work):
    for set_name in runs.ORDERED_SETS:
        folder = os.path.join(corpus, set_name)
        images = sorted(f for f in os.listdir(folder) if f.endswith(".jpg"))
        # The same order on every run: a shuffle with a fixed seed.
        random.Random(SHUFFLE_SEED).shuffle(images)
        for order, names in zip(runs.ORDERS, (images, sorted(images))):
            write_list(runs.order_file(work, runs.sequence(set_name, order)), (os.path.join(folder, n) for n in names))


def drift_brightness():
    rising = list(np.linspace(*DRIFT_RANGE, DRIFT_STEPS))
    return rising + rising[::-1]


def write_drift(corpus, work):
    folder = os.path.join(work, runs.DRIFT)
    os.makedirs(folder, exist_ok=True)
    scene = cv2.imread(os.path.join(corpus, "scenes", DRIFT_SOURCE), cv2.IMREAD_COLOR).astype(np.float32)
    with open(os.path.join(corpus, "scenes", "truth.jsonl")) as f:
        truth = next(t for t in map(json.loads, f) if t["file"] == DRIFT_SOURCE)
    paths = []
    with open(os.path.join(folder, "truth.jsonl"), "w") as truth_file:
        for k, brightness in enumerate(drift_brightness()):
            name = "drift_%02d.png" % k
            paths.append(os.path.join(folder, name))
            cv2.imwrite(paths[-1], np.clip(np.rint(scene * brightness), 0, 255).astype(np.uint8))
            truth_file.write(json.dumps(dict(truth, file=name, brightness=round(float(brightness), 4))) + "\n")
    write_list(runs.order_file(work, runs.DRIFT), paths)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[2])
    corpus, work = sys.argv[1], sys.argv[2]
    write_orders(corpus, work)
    write_drift(corpus, work)


if __name__ == "__main__":
    main()
