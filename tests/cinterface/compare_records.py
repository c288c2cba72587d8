#!/usr/bin/env python3
"""Classifies images with pcb-classify and with a host of the C interface
and requires the same record and verdict for every image.

compare_records.py --classify PCB_CLASSIFY --host HOST [--host-arg ARG ...]
                   [--host-root DRIVE] [--pixels] [--tolerant] [--weights POLICY] [--text TEXT]
                   --reference DIR ... IMAGE ...

pcb-classify runs once over every image (one classifier, so the colour
weights carry over) with the numbers the host passes (3 and 4); the host
runs once over the same images, or over PPM copies of them with --pixels
(made in a scratch folder of the working directory, removed again). The
host's lines carry pcb-classify's fields; the verdict is compared without
pcb-classify's own additions (its form and why). A host under Wine sees this
system's root as a drive (--host-root Z:): the absolute paths it is given are
named on that drive.
"""

import argparse
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

NUMBERS = ["--number0", "3", "--number1", "4"]
VERDICT_FIELDS = ["primaryId", "secondaryId", "orientation", "score", "margin"]


def arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--classify", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--host-arg", action="append", default=[], help="an argument before the host's own")
    parser.add_argument("--host-root", default="", help="the drive that is this system's root to the host")
    parser.add_argument("--pixels", action="store_true")
    parser.add_argument("--tolerant", action="store_true")
    parser.add_argument("--weights", help="the weights policy, given to both")
    parser.add_argument("--text", help="the metadata's text, given to both")
    parser.add_argument("--reference", action="append", required=True)
    parser.add_argument("images", nargs="+")
    return parser.parse_args()


def json_lines(command):
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=False)
    if run.returncode != 0:
        sys.exit(f"{command[0]} failed ({run.returncode}): {run.stderr.strip()}")
    return [json.loads(line) for line in run.stdout.splitlines()]


def ppm_copies(images, folder):
    import cv2  # only the pixel comparison needs OpenCV's Python package

    copies = []
    for index, image in enumerate(images):
        copy = folder / f"{index}.ppm"
        if not cv2.imwrite(str(copy), cv2.imread(image, cv2.IMREAD_COLOR)):
            sys.exit(f"cannot write {copy}")
        copies.append(str(copy))
    return copies


def reference_arguments(references):
    return [part for reference in references for part in ("--reference", reference)]


def on_host(paths, root):
    return [root + path if os.path.isabs(path) else path for path in paths]


def comparable(line, image):
    record = {key: value for key, value in line.items() if key not in ("image", "verdict", "why")}
    verdict = {key: line["verdict"][key] for key in VERDICT_FIELDS}
    return {"image": image, "record": record, "verdict": verdict}


def main():
    args = arguments()
    shared = (["--tolerant"] if args.tolerant else []) + (["--weights", args.weights] if args.weights else []) + (
        ["--text", args.text] if args.text is not None else [])
    expected = json_lines([args.classify, "--quiet", "--json", *NUMBERS, *shared, *reference_arguments(args.reference),
                           *args.images])
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="c-host-", dir="."))
    try:
        inputs = ppm_copies(args.images, scratch) if args.pixels else args.images
        pixels = ["--pixels"] if args.pixels else []
        actual = json_lines([args.host, *args.host_arg, *pixels, *shared,
                             *reference_arguments(on_host(args.reference, args.host_root)),
                             *on_host(inputs, args.host_root)])
    finally:
        shutil.rmtree(scratch)
    if len(actual) != len(expected):
        sys.exit(f"the host gave {len(actual)} lines for {len(expected)} images")
    differ = 0
    for image, want, got in zip(args.images, expected, actual):
        want, got = comparable(want, image), comparable(got, image)
        if want != got:
            differ += 1
            print(f"differs: {image}\n  pcb-classify: {json.dumps(want)}\n  host:         {json.dumps(got)}")
    print(f"{len(expected) - differ} of {len(expected)} images with the same record and verdict")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
