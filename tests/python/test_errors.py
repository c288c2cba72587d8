"""A library error reaches Python as an exception with the library's own text."""

import json
import operator
import os
import shutil
import subprocess

import cv2
import numpy as np
import pytest

import pcbclassifier
from pcbclassifier import _core
from pcbtest import BOARD_PATHS, REFERENCE_DIRS


def tool_error(reference, board, work_dir):
    """The reason pcb-classify gives for an image it cannot classify."""
    out = work_dir / "errors.jsonl"
    subprocess.run([os.environ["PCB_CLASSIFY"], "--quiet", "--json", "--out", str(out),
                    "--reference", str(reference), str(board)], stdout=subprocess.DEVNULL)
    return json.loads(out.read_text())["error"]


def one_line(text):
    """The tool's reports stay on one line."""
    return text.replace("\r", " ").replace("\n", " ").rstrip(" ")


def unreadable_calibration(work_dir):
    directory = work_dir / "calibration"
    shutil.copytree(REFERENCE_DIRS[0], directory)
    manifest = json.loads((directory / "dataset.json").read_text())
    manifest["calibration"]["pixelSize"] = "wide"
    (directory / "dataset.json").write_text(json.dumps(manifest))
    return directory, BOARD_PATHS[0]


def zero_pixel_size(work_dir):
    directory = work_dir / "pixel-size"
    shutil.copytree(REFERENCE_DIRS[0], directory)
    manifest = json.loads((directory / "dataset.json").read_text())
    manifest["calibration"]["pixelSize"] = [0, 0]
    (directory / "dataset.json").write_text(json.dumps(manifest))
    return directory, BOARD_PATHS[0]


CASES = {
    # The library reads the calibration only when it classifies (a JSON error).
    "calibration": unreadable_calibration,
    # A pixel size the registrator cannot divide by (an OpenCV error).
    "zero pixel size": zero_pixel_size,
}


@pytest.mark.parametrize("make_case", CASES.values(), ids=CASES.keys())
def test_library_error_keeps_its_text(work_dir, make_case):
    reference, board = make_case(work_dir)
    classifier = pcbclassifier.Classifier([pcbclassifier.load_reference(reference)])
    with pytest.raises(RuntimeError) as raised:
        classifier.classify(cv2.imread(str(board), cv2.IMREAD_COLOR))
    text = str(raised.value)
    assert text
    assert tool_error(reference, board, work_dir).endswith(": " + one_line(text))


def test_classifier_never_initialised_is_a_type_error():
    classifier = pcbclassifier.Classifier.__new__(pcbclassifier.Classifier)
    calls = [lambda: classifier.classify(np.zeros((4, 4, 3), np.uint8)), lambda: classifier.references,
             lambda: classifier.set_pass_observer(None)]
    for call in calls:
        with pytest.raises(TypeError, match=r"^Classifier is not initialised: create it with Classifier\(references\)$"):
            call()


@pytest.mark.parametrize("shape", [(1, 1, 3), (1, 40960, 3), (40960, 1, 3)], ids=["1x1", "40960x1", "1x40960"])
def test_board_one_pixel_wide_or_high_is_empty_in_the_tool_as_in_python(work_dir, shape):
    board = work_dir / "thin.png"
    cv2.imwrite(str(board), np.full(shape, 90, np.uint8))
    out = work_dir / "records.jsonl"
    run = subprocess.run([os.environ["PCB_CLASSIFY"], "--quiet", "--json", "--out", str(out), "--reference",
                          str(REFERENCE_DIRS[0]), str(board)], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         text=True)
    # The record as the library gave it, with what its status means; a record is not a failure
    # of the run.
    assert json.loads(out.read_text())["status"] == pcbclassifier.Status.EMPTY_IMAGE
    assert run.returncode == 0
    assert run.stderr == f"pcb-classify: cannot classify image '{board}': status -1 (empty image)\n"
    classifier = pcbclassifier.Classifier([pcbclassifier.load_reference(REFERENCE_DIRS[0])])
    assert classifier.classify(cv2.imread(str(board), cv2.IMREAD_COLOR)).status == pcbclassifier.Status.EMPTY_IMAGE


def _result():
    """A real result, for the uses that need one beside the unbuilt object."""
    classifier = pcbclassifier.Classifier([pcbclassifier.load_reference(REFERENCE_DIRS[0])])
    return classifier.classify(np.zeros((4, 4, 3), np.uint8))


# Per class of the module, what a program does with one of its objects besides
# reading its properties and its repr: calls, arithmetic, handing it on.
USES = {
    "Status": [int, hash, lambda status: status == pcbclassifier.Status.CLASSIFIED],
    "Metadata": [],
    "Candidate": [],
    "Result": [pcbclassifier.verdict, lambda result: pcbclassifier.counting_verdict(result, [])],
    "VerdictScore": [],
    "CandidateVerdictScores": [],
    "Verdict": [],
    "TargetFacts": [len],
    "SecondLook": [],
    "PassFacts": [lambda facts: pcbclassifier.counting_verdict(_result(), [facts])],
    "ReferenceData": [lambda reference: pcbclassifier.Classifier([reference]),
                      lambda reference: _core.FileClassifier([reference])],
    "Classifier": [lambda classifier: classifier.classify(np.zeros((4, 4, 3), np.uint8)),
                   lambda classifier: classifier.set_pass_observer(None)],
    "FileClassifier": [lambda classifier: classifier.json_line("board.png", image="board.png")],
    "RunTally": [lambda tally: tally.add_verdict("PCB-4711", "A", "upright"), lambda tally: tally.add_failure(),
                 lambda tally: tally.summary(), lambda tally: tally.counts(), lambda tally: _core.ProgressBar(1).show(tally)],
    "ProgressBar": [lambda bar: bar.show(_core.RunTally()), lambda bar: bar.clear()],
}

CLASSES = [value for value in vars(_core).values()
           if isinstance(value, type) and not issubclass(value, BaseException)]


def test_every_class_of_the_module_has_its_uses():
    assert sorted(USES) == sorted(cls.__name__ for cls in CLASSES)


@pytest.mark.parametrize("cls", CLASSES, ids=[cls.__name__ for cls in CLASSES])
def test_object_never_initialised_is_a_type_error_in_every_use(cls):
    unbuilt = cls.__new__(cls)
    properties = [name for name in dir(cls) if isinstance(getattr(cls, name), property)]
    uses = [operator.attrgetter(name) for name in properties] + USES[cls.__name__]
    if "__repr__" in vars(cls):
        uses.append(repr)
    assert uses
    for use in uses:
        with pytest.raises(TypeError, match=f"^{cls.__name__} is not initialised: "):
            use(unbuilt)
    del unbuilt
