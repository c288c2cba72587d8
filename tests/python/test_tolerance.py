"""The tolerant classifier: a board turned beyond the described search's reach, and the same record."""

import cv2
import numpy as np

import pcbclassifier
from pcbtest import BOARD_PATHS, REFERENCE_DIRS, fresh_classifier, read_board

# Example product A's board turned by 10.5 degrees (clockwise on screen) about its centre.
TURN = 10.5
BOARD = read_board(BOARD_PATHS[0])
ROWS, COLS = BOARD.shape[:2]
TILTED = cv2.warpAffine(BOARD, cv2.getRotationMatrix2D((COLS / 2, ROWS / 2), -TURN, 1.0), (COLS, ROWS))


def observed(classifier, image):
    passes = []
    classifier.set_pass_observer(passes.append)
    return classifier.classify(image), passes


def log_tags(work_dir):
    lines = (work_dir / "DebugMessage" / "Quistor.log").read_text().splitlines()
    return [line.split("\t")[1] for line in lines]


def test_the_second_look_finds_the_turned_board_and_keeps_the_record(work_dir):
    plain = fresh_classifier().classify(TILTED)
    (work_dir / "DebugMessage" / "Quistor.log").unlink()
    tolerant = pcbclassifier.Classifier([pcbclassifier.load_reference(d) for d in REFERENCE_DIRS], tolerant=True)
    result, passes = observed(tolerant, TILTED)
    assert result.record == plain.record
    assert "secondLook" in log_tags(work_dir)

    own = passes[0]
    assert (own.primary_id, own.rotated) == ("PCB-4711", False)
    look = own.second_look
    assert look.ran and look.fitted_from >= 2 and look.anchor == -1  # fitted to its matched targets
    assert 6.0 < look.turn_degrees < 12.0 and abs(look.scale - 1.0) < 0.05
    assert look.found >= 8
    targets = own.targets
    assert targets.second_look_found.dtype == np.bool_ and targets.second_look_centre.shape == (len(targets), 2)
    assert targets.second_look_found.sum() == look.found
    assert targets.second_look_searched.sum() == look.searched
    assert not (targets.second_look_found & ~targets.second_look_searched).any()
    assert (targets.second_look_score[targets.second_look_found] > 0.7).all()

    assert pcbclassifier.verdict(result).orientation == "none"
    counted = pcbclassifier.counting_verdict(result, passes)
    assert (counted.primary_id, counted.orientation) == ("PCB-4711", "upright")
    upright = counted.scores[0].upright
    assert upright.found >= 10
    assert upright.share == upright.found / upright.counted
    assert pcbclassifier.counting_verdict(result, passes, min_found=len(targets) + 1).orientation == "none"


def test_without_tolerance_nothing_looks_again(work_dir):
    _, passes = observed(fresh_classifier(), TILTED)
    assert not any(p.second_look.ran or p.second_look.fitted_from for p in passes)
    assert not any(p.targets.second_look_searched.any() for p in passes)
    assert "secondLook" not in log_tags(work_dir)
