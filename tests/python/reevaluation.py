"""What the re-evaluation tests share: the archive, pcb-reevaluate and the
records one machine gives for the same images."""

import os
import pathlib
import subprocess

import pytest

from pcbtest import BOARD_PATHS, REFERENCE_DIRS

CORPUS = pathlib.Path(os.environ["PCB_CORPUS_DIR"])
REEVALUATE = os.environ["PCB_REEVALUATE"]


def corpus_scenes():
    """The corpus scenes; without them a test fails in one line saying where
    it looked, rather than on counts that leave them out."""
    scenes = sorted((CORPUS / "scenes").glob("*.jpg"))
    if not scenes:
        pytest.fail(f"no test corpus scenes (*.jpg) in {CORPUS / 'scenes'}: point PCB_CORPUS_DIR at the corpus "
                    "(cmake -DPCB_CORPUS_DIR=DIR)", pytrace=False)
    return scenes


def archive(work_dir):
    """The example boards, the corpus scenes and a file that is no image,
    as a list file of their paths; returns the list file and the images."""
    broken = work_dir / "broken.png"
    broken.write_bytes(b"not an image")
    images = [str(path) for path in [*BOARD_PATHS, broken, *corpus_scenes()]]
    list_file = work_dir / "archive.txt"
    list_file.write_text("".join(image + "\n" for image in images))
    return list_file, images


def reference_options(references=REFERENCE_DIRS):
    return [option for reference in references for option in ("--reference", str(reference))]


def reevaluate_command(out_dir, *options):
    return [REEVALUATE, *reference_options(), "--out", str(out_dir), *map(str, options)]


def reevaluate(out_dir, *options, check=True):
    """Runs pcb-reevaluate to its end; returns the finished process."""
    return subprocess.run(reevaluate_command(out_dir, *options), capture_output=True, text=True, timeout=240,
                          check=check)


def one_machine_lines(images, work_dir):
    """pcb-classify --weights fixed --json over the images, one line each."""
    out = work_dir / "one-machine.jsonl"
    subprocess.run([os.environ["PCB_CLASSIFY"], "--quiet", "--json", "--weights", "fixed", "--out", str(out),
                    *reference_options(), *images], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return out.read_bytes().splitlines()


def part_files(out_dir):
    """The run's parts in image order."""
    return sorted(out_dir.glob("part-*.jsonl"), key=lambda part: int(part.stem.split("-")[1]))


def part_lines(out_dir):
    """Every record line of the run's parts, in image order."""
    return [line for part in part_files(out_dir) for line in part.read_bytes().splitlines()]
