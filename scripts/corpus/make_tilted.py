"""Make the tilted/ scenes: new instances of every corpus board, turned 2 to 5 degrees.

Usage:  /usr/bin/python3 scripts/corpus/make_tilted.py --corpus DIR --out DIR [--cache DIR] [--jobs J]

  --corpus  the test corpus (boards/<name>/ with golden.png, mask.png, info.json, and
            tools/ with its scene scripts, which this script reuses)
  --out     output folder: <board>_<k>.jpg, occluders/<board>_<k>.png, truth.jsonl
  --cache   scratch folder for the plotted layer rasters (default: <out>/../instance-layers)
  --jobs    worker processes (default 4; fewer on large boards; the output does not depend on it)

Six scenes per board. Each is a new physical instance of the board (the corpus's
make_instances.py instance model with instance numbers 80 + k, so none of them is an
instance of instances/) put through the scene model of make_hard_scenes.py with these
changes: the board is turned by 2 to 5 degrees either way and scaled by up to +/-3 %,
shifted by up to +/-200 px, never defocused nor dimmed; odd k are turned by 180 degrees
and the hard model's occluder schedule covers a third of the scenes (one upright, one
turned). truth.jsonl has the fields of hard/truth.jsonl plus sceneModel "tilted",
instanceSeed and instance.

The hard model draws its own turn and scale; the instance is turned and scaled beforehand
by what is left to reach the wanted placement, so the truth is the composition of both.
A run whose script, corpus goldens and arguments match the stamp in <out> does nothing.
Needs Debian's python3 with python3-opencv and python3-numpy, and, unless the layer
rasters are cached, kicad and kicad-demos (pcbnew) and librsvg2-bin.
"""
import argparse
import hashlib
import json
import math
import os
import shutil
import sys
import tempfile
import zlib
from multiprocessing import Pool

import cv2
import numpy as np

sys.dont_write_bytecode = True   # keep the corpus folder free of __pycache__

PER_BOARD = 6
INSTANCE_OFFSET = 80
SCENE_INDEX_OFFSET = 7000000
TURN_DEG = (2.0, 5.0)
SCALE = 0.03
SHIFT = 200.0
SEED = 919191


def corpus_tools(corpus):
    sys.path.insert(0, os.path.join(corpus, "tools"))
    import make_hard_scenes
    import make_instances
    import render_boards
    return make_hard_scenes, make_instances, render_boards


def wanted_placement(name, k):
    """The scene's turn in degrees (positive clockwise on screen) and scale."""
    rng = np.random.default_rng(SEED + 100 * (zlib.crc32(name.encode()) % 10000) + k)
    turn = float(rng.uniform(*TURN_DEG)) * (1.0 if rng.random() < 0.5 else -1.0)
    scale = 1.0 + float(rng.uniform(-SCALE, SCALE))
    return turn, scale


def hard_model_placement(hard, index):
    """The turn and scale make_hard_scenes.make_one draws for `index` (its first four draws)."""
    rng = np.random.default_rng(hard.BASE_SEED + index)
    rng.uniform(-1, 1)
    rng.uniform(-1, 1)
    theta = float(rng.uniform(-hard.ROT, hard.ROT))
    scale = float(1.0 + rng.uniform(-hard.SCALE, hard.SCALE))
    return theta, scale


def about_centre(turn_deg, scale, w, h):
    """3 x 3: scale and turn about the image centre."""
    c = ((w - 1) / 2.0, (h - 1) / 2.0)
    a = math.radians(turn_deg)
    ca, sa = scale * math.cos(a), scale * math.sin(a)
    return np.array([[ca, -sa, c[0] - (ca * c[0] - sa * c[1])],
                     [sa, ca, c[1] - (sa * c[0] + ca * c[1])],
                     [0.0, 0.0, 1.0]])


def compose_truth(rec, pre, turn, scale):
    """The hard model's truth with the instance's own turn and scale in front of it."""
    for key in ("goldenToScene", "goldenToSearchImage"):
        m = np.vstack([np.array(rec[key]), [0.0, 0.0, 1.0]]) @ pre
        rec[key] = np.round(m[:2], 9).tolist()
    o = np.array(rec["goldenToSearchImage"]) @ np.array([0.0, 0.0, 1.0])
    rec["referenceOriginInSearchImage"] = [round(float(o[0]), 3), round(float(o[1]), 3)]
    rec["rotationDeg"] = round(turn, 5)
    rec["scalePct"] = round(100 * (scale - 1), 4)
    return rec


def make_one(job):
    corpus, out_dir, planes_path, info, name, k, occlusion, cache = job
    hard, instances, _ = corpus_tools(corpus)
    img, mask, iseed, irec = instances.compose_instance(planes_path, info, name, INSTANCE_OFFSET + k)
    h, w = mask.shape
    index = SCENE_INDEX_OFFSET + 100 * (zlib.crc32(name.encode()) % 10000) + k
    turn, scale = wanted_placement(name, k)
    theta, s = hard_model_placement(hard, index)
    pre = about_centre(turn - theta, scale / s, w, h)
    img = cv2.warpAffine(img, pre[:2], (w, h), flags=cv2.INTER_CUBIC, borderMode=cv2.BORDER_CONSTANT, borderValue=0)
    mask = cv2.warpAffine(mask, pre[:2], (w, h), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_CONSTANT, borderValue=0)
    root = tempfile.mkdtemp(prefix="tilted-", dir=cache)
    try:
        bdir = os.path.join(root, "boards", name)
        os.makedirs(bdir)
        cv2.imwrite(os.path.join(bdir, "golden.png"), img, [cv2.IMWRITE_PNG_COMPRESSION, 1])
        cv2.imwrite(os.path.join(bdir, "mask.png"), mask, [cv2.IMWRITE_PNG_COMPRESSION, 1])
        del img, mask
        flag = {"occlusion": occlusion, "defocus": False, "lowContrast": False}
        rec = hard.make_one((root, out_dir, SHIFT, name, k, index, k % 2 == 1, flag))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    rec = compose_truth(rec, pre, turn, scale)
    rec["sceneModel"] = "tilted"
    rec["instanceSeed"] = iseed
    rec["instance"] = irec
    return rec


def stamp_of(corpus, args):
    digest = hashlib.sha1(open(os.path.abspath(__file__), "rb").read())
    for name in sorted(os.listdir(os.path.join(corpus, "boards"))):
        digest.update(open(os.path.join(corpus, "boards", name, "info.json"), "rb").read())
    digest.update(json.dumps(args).encode())
    return digest.hexdigest()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--cache", default=None)
    ap.add_argument("--jobs", type=int, default=4)
    a = ap.parse_args()
    corpus = os.path.abspath(a.corpus)
    out_dir = os.path.abspath(a.out)
    cache = os.path.abspath(a.cache or os.path.join(out_dir, os.pardir, "instance-layers"))
    stamp = stamp_of(corpus, [PER_BOARD])
    stamp_file = os.path.join(out_dir, "stamp")
    if os.path.exists(stamp_file) and open(stamp_file).read() == stamp:
        print("tilted scenes up to date in %s" % out_dir)
        return
    hard, instances, render_boards = corpus_tools(corpus)
    demos = render_boards.find_demos()
    os.makedirs(os.path.join(out_dir, "occluders"), exist_ok=True)
    os.makedirs(cache, exist_ok=True)
    recs = []
    for name in sorted(os.listdir(os.path.join(corpus, "boards"))):
        info, planes_path = instances.layers(name, corpus, demos, cache)
        flags = hard.schedule(name, PER_BOARD)
        jobs = [(corpus, out_dir, planes_path, info, name, k, flags[k]["occlusion"], cache) for k in range(PER_BOARD)]
        w, h = info["imageSize"]
        workers = max(1, min(a.jobs, PER_BOARD, int(instances.MEM_BUDGET // (w * h * instances.BYTES_PER_PX))))
        with Pool(workers) as pool:
            got = pool.map(make_one, jobs, chunksize=1)
        recs += got
        print("%-18s %d tilted scenes (%d workers)" % (name, len(got), workers), flush=True)
    with open(os.path.join(out_dir, "truth.jsonl"), "w") as f:
        for r in recs:
            f.write(json.dumps(r) + "\n")
    with open(stamp_file, "w") as f:
        f.write(stamp)
    print("%d scenes written to %s" % (len(recs), out_dir))


if __name__ == "__main__":
    main()
