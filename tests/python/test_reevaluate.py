"""pcb-reevaluate on a cluster of its own on this machine: the image list, the
run's folder, its refusals, progress and the records it writes."""

import contextlib
import json
import os
import pty
import shutil
import subprocess

import pytest

from pcbclassifier import _archive
from pcbtest import BOARD_PATHS, REFERENCE_DIRS
from reevaluation import REEVALUATE, archive, one_machine_lines, part_lines, reevaluate, reevaluate_command


def test_local_cluster_records_are_those_of_one_machine(work_dir):
    list_file, images = archive(work_dir)
    finished = reevaluate(work_dir / "run", "--workers", 2, "--threads", 1, "--shard-size", 4, "--report",
                          list_file, check=False)
    assert finished.returncode == 1, finished.stderr  # the file that is no image
    assert part_lines(work_dir / "run") == one_machine_lines(images, work_dir)
    # Standard error is no terminal: no progress, only the summary line.
    assert finished.stderr.splitlines() == [
        f"summary: images {len(images)}, classified {len(images) - 1}, failed 1; PCB-4711/A upright 1, "
        "PCB-4711/A rotated180 1, PCB-5820/B upright 1, PCB-6093/C upright 1, none 30"]
    summary = json.loads((work_dir / "run" / "summary.json").read_text())
    assert summary.pop("thisRun")["shards"] == 9
    assert summary == {"images": len(images), "written": len(images), "classified": len(images) - 1, "failed": 1,
                       "verdicts": {"PCB-4711/A upright": 1, "PCB-4711/A rotated180": 1, "PCB-5820/B upright": 1,
                                    "PCB-6093/C upright": 1},
                       "none": 30}
    page = (work_dir / "run" / "report" / "index.html").read_text()
    assert "Not recognised, borderline or failed (31)" in page and f"All images, in run order ({len(images)})" in page
    assert all(os.path.basename(image) in page for image in images)


def test_progress_on_a_terminal(work_dir):
    controller, terminal = pty.openpty()
    run = subprocess.Popen(reevaluate_command(work_dir / "run", "--workers", 1, "--threads", 2, *BOARD_PATHS),
                           stdout=subprocess.DEVNULL, stderr=terminal)
    os.close(terminal)
    shown = b""
    while True:
        try:
            chunk = os.read(controller, 4096)
        except OSError:  # the run has closed the terminal
            break
        if not chunk:
            break
        shown += chunk
    os.close(controller)
    assert run.wait(timeout=240) == 0
    assert b" 4/4  " in shown and b" img/s  " in shown and b" left  " in shown
    assert shown.endswith(b"none 0\r\n")


@pytest.fixture
def tree(work_dir):
    """Boards in nested folders, a file of another kind and a list file."""
    for name in ("b/2/z.png", "b/1.png", "a.png", "a/y.jpg", "notes.txt"):
        (work_dir / "tree" / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(BOARD_PATHS[0], work_dir / "tree" / name)
    (work_dir / "list.txt").write_text("/x/first.png\n\nrelative/second.png\n")
    return work_dir


LISTINGS = {
    "directory, image files by path": (["tree"], None, ["a.png", "a/y.jpg", "b/1.png", "b/2/z.png"]),
    "directory, glob": (["tree"], "*.png", ["a.png", "b/1.png", "b/2/z.png"]),
    "list file, then directory": (["list.txt", "tree/a"], None, ["/x/first.png", "relative/second.png", "a/y.jpg"]),
}


@pytest.mark.parametrize("sources, glob, wanted", LISTINGS.values(), ids=LISTINGS.keys())
def test_image_list(tree, sources, glob, wanted):
    images = _archive.list_images(sources, glob, lambda name: not name.endswith(".txt"))
    assert images == [path if path.startswith(("/", "relative")) else os.path.join("tree", path) for path in wanted]


@pytest.fixture(scope="module")
def finished_run(tmp_path_factory):
    """A whole run over two boards with copies of the data sets, and what it wrote."""
    work = tmp_path_factory.mktemp("finished")
    references = [shutil.copytree(reference, work / reference.name) for reference in REFERENCE_DIRS]
    list_file = work / "boards.txt"
    list_file.write_text("".join(f"{board}\n" for board in BOARD_PATHS[:2]))
    done = _run(work / "run", references, list_file)
    assert done.returncode == 0, done.stderr
    return work, references, list_file


def _run(out_dir, references, list_file):
    command = [REEVALUATE, "--workers", "1", "--threads", "1", "--out", str(out_dir),
               *[f"--reference={reference}" for reference in references], str(list_file)]
    return subprocess.run(command, capture_output=True, text=True, timeout=240)


@contextlib.contextmanager
def _changed_data_set(references, list_file):
    template = references[0] / "templates" / "pattern-00.png"
    kept = template.read_bytes()
    template.write_bytes(kept + b"\0")
    try:
        yield f"the reference data set '{references[0]}' has changed", references, list_file
    finally:
        template.write_bytes(kept)


@contextlib.contextmanager
def _other_images(references, list_file):
    longer = list_file.with_name("longer.txt")
    longer.write_text(list_file.read_text() + f"{BOARD_PATHS[2]}\n")
    yield "the images differ", references, longer


@contextlib.contextmanager
def _other_order(references, list_file):
    yield "the reference data sets differ in number or order", references[::-1], list_file


REFUSALS = {"changed data set": _changed_data_set, "other images": _other_images,
            "data sets in another order": _other_order}


@pytest.mark.parametrize("change", REFUSALS.values(), ids=REFUSALS.keys())
def test_resume_over_another_run_is_refused(work_dir, finished_run, change):
    work, references, list_file = finished_run
    shutil.copytree(work / "run", work_dir / "run")
    written = {path.name: path.read_bytes() for path in (work_dir / "run").iterdir()}
    with change(references, list_file) as (why, references, list_file):
        again = _run(work_dir / "run", references, list_file)
    assert (again.returncode, again.stderr) == (1, f"pcb-reevaluate: '{work_dir / 'run'}' holds another run: {why}\n")
    assert {path.name: path.read_bytes() for path in (work_dir / "run").iterdir()} == written


def test_resume_of_a_whole_run_classifies_nothing(work_dir, finished_run):
    work, references, list_file = finished_run
    shutil.copytree(work / "run", work_dir / "run")
    again = _run(work_dir / "run", references, list_file)
    assert again.returncode == 0
    assert again.stderr.splitlines()[0] == "pcb-reevaluate: resuming: 2 of 2 shards done, 0 to run"


def test_folder_of_something_else_is_refused(work_dir):
    (work_dir / "run").mkdir()
    (work_dir / "run" / "notes.txt").write_text("kept")
    refused = reevaluate(work_dir / "run", *BOARD_PATHS, check=False)
    assert (refused.returncode, refused.stderr) == (
        1, f"pcb-reevaluate: '{work_dir / 'run'}' is neither empty nor a re-evaluation's folder\n")
    assert [path.name for path in (work_dir / "run").iterdir()] == ["notes.txt"]


USAGE_ERRORS = {
    "no source": ["--reference", "refs", "--out", "run"],
    "shard size 0": ["--reference", "refs", "--out", "run", "--shard-size", "0", "images"],
    "number beyond int32": ["--reference", "refs", "--out", "run", "--number0", "2147483648", "images"],
}


@pytest.mark.parametrize("arguments", USAGE_ERRORS.values(), ids=USAGE_ERRORS.keys())
def test_usage_error_is_one_line(work_dir, arguments):
    refused = subprocess.run([REEVALUATE, *arguments], capture_output=True, text=True, timeout=60)
    assert refused.returncode == 2
    assert len(refused.stderr.splitlines()) == 1 and refused.stderr.startswith("pcb-reevaluate: ")
    assert not (work_dir / "run").exists()
