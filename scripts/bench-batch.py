#!/usr/bin/env python3
"""Times long pcb-classify runs (the whole process).

A batch is a folder of hard links to one set of boards, in turn: links cost
no disk space and read as the boards themselves.

  report  --weights fixed --report over N of the four 1280 x 960 example
          boards (default 20,000) and over a fifth of them: images per second, the peak
          resident set of each run, the size of index.html and of the
          largest page.
  split   --weights fixed over 60 example boards, and over 12 copies of the
          benchmark's 20-megapixel scene when `write-bench-scene` is built:
          the default split and --jobs 1, 2, 4, 8 and the machine's cores, three
          rounds interleaved; the best and worst of each.

Usage: bench-batch.py [--tool PATH] [--images N] [report] [split]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
examples = os.path.join(root, "examples")
example_boards = [os.path.join(examples, "boards", name)
                  for name in ("a-shifted.png", "a-turned.png", "b-upright.png", "c-upright.png")]
example_references = [os.path.join(examples, "references", product)
                      for product in ("product-a", "product-b", "product-c")]


def batch_folder(parent, name, boards, images):
    folder = os.path.join(parent, name)
    os.mkdir(folder)
    for i in range(images):
        os.link(boards[i % len(boards)], os.path.join(folder, f"board-{i:06d}.png"))
    return folder


def run(tool, references, args):
    """Runs the tool under /usr/bin/time; its seconds and peak resident set in MB."""
    command = [tool, "--quiet", "--json"]
    for reference in references:
        command += ["--reference", reference]
    command += args
    start = time.monotonic()
    done = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    seconds = time.monotonic() - start
    if done.returncode != 0:
        sys.exit(f"bench-batch: {' '.join(command)}: exit {done.returncode}: {done.stderr.strip()}")
    return seconds, int(done.stderr.strip().splitlines()[-1]) / 1024


def measure_report(tool, work, images):
    for count in (images, images // 5):
        folder = batch_folder(work, f"boards-{count}", example_boards, count)
        report = os.path.join(work, f"report-{count}")
        seconds, peak = run(tool, example_references,
                            ["--weights", "fixed", "--out", os.path.join(work, f"records-{count}.jsonl"),
                             "--report", report, folder])
        pages = [os.path.join(report, name) for name in os.listdir(report) if name.endswith(".html")]
        index = os.path.getsize(os.path.join(report, "index.html"))
        largest = max(os.path.getsize(page) for page in pages)
        print(f"report, {count} images: {seconds:.1f} s, {count / seconds:.1f} images per second, "
              f"peak resident set {peak:.0f} MB, index.html {index / 1e6:.2f} MB, {len(pages)} pages, "
              f"largest {largest / 1e6:.2f} MB", flush=True)


def measure_split(tool, work, name, boards, references, images):
    folder = batch_folder(work, f"split-{name}", boards, images)
    settings = [("default", [])] + [(f"--jobs {jobs}", ["--jobs", str(jobs)])
                                     for jobs in sorted({1, 2, 4, 8, os.cpu_count()})]
    times = {setting: [] for setting, _ in settings}
    for _ in range(3):  # interleaved, so that the machine's load falls on each alike
        for setting, args in settings:
            times[setting].append(run(tool, references, ["--weights", "fixed"] + args + [folder])[0])
    for setting, _ in settings:
        print(f"split, {images} {name}, {setting}: {min(times[setting]):.2f}-{max(times[setting]):.2f} s",
              flush=True)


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
            measure_split(options.tool, work, "example boards", example_boards, example_references, 60)
            scene_writer = os.path.join(os.path.dirname(os.path.dirname(options.tool)), "bench", "write-bench-scene")
            if os.path.exists(scene_writer):
                scene = os.path.join(work, "scene")
                subprocess.run([scene_writer, scene], check=True)
                products = sorted(os.path.join(scene, name) for name in os.listdir(scene) if name.startswith("product-"))
                measure_split(tool=options.tool, work=work, name="20 MP scenes",
                              boards=[os.path.join(scene, "scene.png")], references=products, images=12)


if __name__ == "__main__":
    main()
