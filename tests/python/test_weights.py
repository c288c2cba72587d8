"""The colour-weights policy a Python classifier is built with."""

import pytest

import pcbclassifier
from pcbtest import BOARD_PATHS, REFERENCE_DIRS, read_board, records

BOARDS = [read_board(path) for path in BOARD_PATHS]


def weights(classifier):
    """Each data set's colour weights as the classifier's references hold them now."""
    return [reference.rgb_weights.tolist() for reference in classifier.references]


def classifier(**options):
    """A classifier over freshly loaded example data sets."""
    return pcbclassifier.Classifier([pcbclassifier.load_reference(d) for d in REFERENCE_DIRS], **options)


def test_every_call_is_the_default():
    assert records(classifier(weights="every-call"), BOARDS) == records(classifier(), BOARDS)


def test_fixed_records_depend_on_the_image_alone_in_any_order():
    fresh = [classifier().classify(board).record for board in BOARDS]
    fixed = classifier(weights="fixed")
    loaded = weights(fixed)
    assert records(fixed, BOARDS) == fresh
    assert records(fixed, BOARDS[::-1]) == fresh[::-1]
    assert weights(fixed) == loaded


def test_when_recognised_keeps_the_weights_of_products_not_shown():
    shown = classifier(weights="when-recognised")
    loaded = weights(shown)
    result = shown.classify(read_board(next(p for p in BOARD_PATHS if p.name == "b-upright.png")))
    assert pcbclassifier.verdict(result).primary_id == shown.references[1].primary_id
    after = weights(shown)
    assert after[1] != loaded[1]
    assert (after[0], after[2]) == (loaded[0], loaded[2])


@pytest.mark.parametrize("name", ["", "Fixed", "every_call", "none"])
def test_unknown_policy_is_a_value_error(name):
    with pytest.raises(ValueError, match=f"weights: expected 'every-call', 'when-recognised' or 'fixed', got '{name}'"):
        classifier(weights=name)
