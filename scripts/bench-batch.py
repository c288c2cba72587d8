#!/usr/bin/env python3
"""Times long pcb-classify runs over the example boards.

A folder of hard links to the four 1280 x 960 example boards stands for a
batch of N images (links cost no disk space and read as the boards
themselves). Two measurements:

  report  one run with --report over N images (default 20,000): images per
          second over the run's first and last fifths (from the pages'
          rows written over time is not needed: the JSON lines' file grows
          only at the end, so the rate comes from the run's whole time and
          from the same run over a fifth of the images), peak resident set,
          the size of index.html and of the largest page.
  split   the run of --weights fixed over 60 images, per jobs count: the
          default and --jobs 1, 4 and the machine's cores; each setting's
          best of three.

Usage: bench-batch.py [--tool PATH] [--images N] [report|split ...]
"""

import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
boards = [os.path.join(root, "examples", "boards", name)
          for name in ("a-shifted.png", "a-turned.png", "b-upright.png", "c-upright.png")]
references = [os.path.join(root, "examples", "references", product)
              for product in ("product-a", "product-b", "product-c")]


def batch_folder(parent, images):
    """A folder of `images` hard links to the example boards, in turn."""
    folder = os.path.join(parent, f"boards-{images}")
    os.mkdir(folder)
    for i in range(images):
        os.link(boards[i % len(boards)], os.path.join(folder, f"board-{i:06d}.png"))
    return folder


def run(tool, args):
    """The run's wall time and the peak resident set of the largest child so far, in MB."""
    command = [tool, "--quiet", "--json"]
    for reference in references:
        command += ["--reference", reference]
    start = time.monotonic()
    done = subprocess.run(command + args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    seconds = time.monotonic() - start
    if done.returncode != 0:
        sys.exit(f"bench-batch: {' '.join(command + args)}: exit {done.returncode}: {done.stderr.strip()}")
    return seconds


def peak_mb():
    return resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024


def measure_report(tool, work, images):
    # Peak memory of a child is the largest of all children so far, so the
    # long run goes first, alone.
    folder = batch_folder(work, images)
    report = os.path.join(work, "report")
    seconds = run(tool, ["--out", os.path.join(work, "records.jsonl"), "--report", report, folder])
    peak_long = peak_mb()
    pages = [os.path.join(report, name) for name in os.listdir(report) if name.endswith(".html")]
    largest = max(os.path.getsize(page) for page in pages)
    print(f"report, {images} images: {seconds:.1f} s, {images / seconds:.0f} images per second, "
          f"peak resident set {peak_long:.0f} MB, index.html {os.path.getsize(os.path.join(report, 'index.html')) / 1e6:.2f} MB, "
          f"{len(pages)} pages, largest {largest / 1e6:.2f} MB")
    short = batch_folder(work, images // 5)
    short_report = os.path.join(work, "report-short")
    short_seconds = run(tool, ["--out", os.path.join(work, "records-short.jsonl"), "--report", short_report, short])
    print(f"report, {images // 5} images: {short_seconds:.1f} s, {images // 5 / short_seconds:.0f} images per second")


def measure_split(tool, work):
    folder = batch_folder(work, 60)
    settings = [("default", []), ("--jobs 1", ["--jobs", "1"]), ("--jobs 4", ["--jobs", "4"]),
                (f"--jobs {os.cpu_count()}", ["--jobs", str(os.cpu_count())])]
    times = {name: [] for name, _ in settings}
    for _ in range(3):  # interleaved, so that the machine's load falls on each alike
        for name, args in settings:
            times[name].append(run(tool, ["--weights", "fixed"] + args + [folder]))
    for name, _ in settings:
        print(f"split, 60 images, {name}: best {min(times[name]):.2f} s, worst {max(times[name]):.2f} s")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", default=os.path.join(root, "build", "tools", "pcb-classify"))
    parser.add_argument("--images", type=int, default=20000)
    parser.add_argument("what", nargs="*", default=["report", "split"], choices=["report", "split"])
    options = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="pcb-bench-batch-") as work:
        if "report" in options.what:
            measure_report(options.tool, work, options.images)
        if "split" in options.what:
            measure_split(options.tool, work)


if __name__ == "__main__":
    main()
