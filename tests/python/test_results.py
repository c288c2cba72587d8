"""A result from Python is the result pcb-classify prints, value for value."""

import os
import subprocess

import numpy as np
import pytest

import pcbclassifier
from pcbclassifier import _core
from pcbtest import BOARD_PATHS, REFERENCE_DIRS, python_results, tool_records

METADATA = {"text": "lot 7 / Linie 3", "number0": -2147483648, "number1": 2147483647}


@pytest.fixture(scope="module")
def both_sides(tmp_path_factory):
    """The tool's records and Python's, for the same boards in the same order."""
    expected = tool_records(tmp_path_factory.mktemp("tool") / "records.jsonl", **METADATA)
    return expected, python_results(**METADATA)


def test_every_board_is_reported(both_sides):
    expected, results = both_sides
    assert [record["image"] for record in expected] == [str(board) for board in BOARD_PATHS]
    assert len(results) == len(expected)


@pytest.mark.parametrize("board", range(len(BOARD_PATHS)), ids=[path.stem for path in BOARD_PATHS])
def test_result_matches_tool_value_for_value(both_sides, board):
    expected, results = both_sides
    record, result = expected[board], results[board]
    assert result.status == record["status"] == pcbclassifier.Status.CLASSIFIED
    assert result.kind == record["kind"]
    assert (result.metadata.text, result.metadata.number0, result.metadata.number1) == (
        record["metadata"]["text"], record["metadata"]["number0"], record["metadata"]["number1"])
    assert len(result.candidates) == len(record["candidates"])
    for candidate, wanted in zip(result.candidates, record["candidates"]):
        assert (candidate.primary_id, candidate.secondary_id) == (wanted["primaryId"], wanted["secondaryId"])
        for values, key in ((candidate.origin_values, "originValues"), (candidate.rotated_values, "rotatedValues")):
            assert values.dtype == np.float32
            # The tool prints floats so that they read back as the same float32.
            np.testing.assert_array_equal(values, np.array(wanted[key], dtype=np.float32), strict=True)


def test_values_are_read_only(both_sides):
    _, results = both_sides
    values = results[0].candidates[0].origin_values
    with pytest.raises(ValueError):
        values[0] = 1.0


def test_record_is_the_square_matrix_bytes(both_sides):
    _, results = both_sides
    for result in results:
        side = int(round(len(result.record) ** 0.5))
        assert side * side == len(result.record) > 0


def test_file_classifier_line_is_the_fixed_weights_tool_line(work_dir):
    # A board and a file that is not there: a record and an error line.
    images = [str(BOARD_PATHS[1]), str(work_dir / "missing.png")]
    out = work_dir / "tool.jsonl"
    command = [os.environ["PCB_CLASSIFY"], "--quiet", "--weights", "fixed", "--json", "--out", str(out),
               "--text", "lot 7", "--number0", "-3", *images]
    for reference in REFERENCE_DIRS:
        command += ["--reference", str(reference)]
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    classifier = _core.FileClassifier([pcbclassifier.load_reference(str(r)) for r in REFERENCE_DIRS], text="lot 7",
                                      number0=-3)
    lines = [classifier.json_line(image, image=image) for image in images]
    assert lines == out.read_bytes().splitlines()
