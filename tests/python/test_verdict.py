"""The verdict from Python is the one pcb-classify prints."""

import numpy as np
import pytest

import pcbclassifier
from pcbtest import BOARD_PATHS, fresh_classifier, python_results, tool_records


@pytest.fixture(scope="module")
def both_sides(tmp_path_factory):
    return tool_records(tmp_path_factory.mktemp("tool") / "records.jsonl"), python_results()


@pytest.mark.parametrize("board", range(len(BOARD_PATHS)), ids=[path.stem for path in BOARD_PATHS])
def test_verdict_matches_tool(both_sides, board):
    expected, results = both_sides
    wanted = expected[board]["verdict"]
    verdict = pcbclassifier.verdict(results[board])
    assert (verdict.primary_id, verdict.secondary_id, verdict.orientation, verdict.score, verdict.margin) == (
        wanted["primaryId"], wanted["secondaryId"], wanted["orientation"], wanted["score"], wanted["margin"])
    assert verdict.orientation != "none"
    candidate = results[board].candidates[verdict.candidate]
    assert (candidate.primary_id, candidate.secondary_id) == (verdict.primary_id, verdict.secondary_id)


def test_rule_parameters_are_keywords(both_sides):
    _, results = both_sides
    result = results[0]
    default = pcbclassifier.verdict(result)
    # A margin of one is only reached by a pass that finds every value beside
    # passes that find none: "none", but the scores still show.
    strict = pcbclassifier.verdict(result, min_margin=1.0)
    assert (strict.orientation, strict.primary_id, strict.secondary_id, strict.candidate) == ("none", "", "", -1)
    assert (strict.score, strict.margin) == (default.score, default.margin)
    # Every value counts as found: every pass has share 1, no margin.
    lax = pcbclassifier.verdict(result, accept_score=-1.0, trust_exact_one=True)
    assert (lax.orientation, lax.margin) == ("none", 0.0)
    with pytest.raises(TypeError):
        pcbclassifier.verdict(result, 0.5)
    with pytest.raises(TypeError):
        pcbclassifier.verdict(result, min_score=0.5)


def test_result_without_classification_has_no_verdict():
    verdict = pcbclassifier.verdict(fresh_classifier().classify(np.zeros((0, 0, 3), np.uint8)))
    assert (verdict.orientation, verdict.candidate) == ("none", -1)


@pytest.mark.parametrize("rule, text", [
    ({"min_share": float("nan")}, "verdict rule: minShare must be a number in [0, 1], got nan"),
    ({"min_share": 1.5}, "verdict rule: minShare must be a number in [0, 1], got 1.5"),
    ({"min_margin": -0.1}, "verdict rule: minMargin must be a number in [0, 1], got -0.1"),
    ({"min_margin": float("inf")}, "verdict rule: minMargin must be a number in [0, 1], got inf"),
    ({"accept_score": float("-inf")}, "verdict rule: acceptScore must be a number in [-1, 1], got -inf"),
    ({"accept_score": 1.01}, "verdict rule: acceptScore must be a number in [-1, 1], got 1.01"),
])
def test_rule_parameter_out_of_its_range_is_refused(both_sides, rule, text):
    _, results = both_sides
    with pytest.raises(ValueError) as raised:
        pcbclassifier.verdict(results[0], **rule)
    assert str(raised.value) == text
