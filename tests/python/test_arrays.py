"""Images from NumPy: every layout classifies as its packed copy; bad arrays are refused clearly."""

import numpy as np
import pytest

import pcbclassifier
from pcbtest import BOARD_PATHS, fresh_classifier, read_board

BOARD = read_board(BOARD_PATHS[0])

# Views of a board whose memory is not one packed block. A crop keeps its rows
# packed (read in place); the others need a copy first.
VIEWS = {
    "crop": lambda board: board[24:-40, 32:-16],
    "rows reversed": lambda board: board[::-1],
    "every second column": lambda board: board[:, ::2],
    "fortran order": np.asfortranarray,
    "transposed": lambda board: board.transpose(1, 0, 2),
    "bgr of bgra": lambda board: np.dstack([board, np.full(board.shape[:2], 255, np.uint8)])[:, :, :3],
}


@pytest.mark.parametrize("make_view", VIEWS.values(), ids=VIEWS.keys())
def test_view_classifies_as_its_copy(make_view):
    view = make_view(BOARD)
    assert not view.flags.c_contiguous
    before = view.copy()
    copy = np.ascontiguousarray(view)
    # The second call shows that the weights the first left behind agree too.
    classifier = fresh_classifier()
    from_view = [classifier.classify(view).record for _ in range(2)]
    classifier = fresh_classifier()
    from_copy = [classifier.classify(copy).record for _ in range(2)]
    assert from_view == from_copy
    np.testing.assert_array_equal(view, before)


def test_read_only_array_classifies():
    board = BOARD.copy()
    board.setflags(write=False)
    assert fresh_classifier().classify(board).record == fresh_classifier().classify(BOARD).record


BAD_ARRAYS = [
    ("float32", BOARD.astype(np.float32), TypeError, "image must have dtype uint8, got float32"),
    ("uint16", BOARD.astype(np.uint16), TypeError, "image must have dtype uint8, got uint16"),
    ("int8", BOARD.view(np.int8), TypeError, "image must have dtype uint8, got int8"),
    ("grey", BOARD[:, :, 0], ValueError,
     "image must have shape (rows, cols, 3) with BGR channels, got (960, 1280)"),
    ("one channel", BOARD[:, :, :1], ValueError,
     "image must have shape (rows, cols, 3) with BGR channels, got (960, 1280, 1)"),
    ("four channels", np.zeros((8, 8, 4), np.uint8), ValueError,
     "image must have shape (rows, cols, 3) with BGR channels, got (8, 8, 4)"),
    ("one axis", np.zeros(3, np.uint8), ValueError,
     "image must have shape (rows, cols, 3) with BGR channels, got (3,)"),
    ("four axes", np.zeros((4, 4, 3, 1), np.uint8), ValueError,
     "image must have shape (rows, cols, 3) with BGR channels, got (4, 4, 3, 1)"),
    ("scalar", np.uint8(7), TypeError, "image must be a NumPy array of dtype uint8, got uint8"),
    ("list", BOARD[:2, :2].tolist(), TypeError, "image must be a NumPy array of dtype uint8, got list"),
    ("none", None, TypeError, "image must be a NumPy array of dtype uint8, got NoneType"),
]


@pytest.mark.parametrize("image, error, text", [case[1:] for case in BAD_ARRAYS], ids=[case[0] for case in BAD_ARRAYS])
def test_bad_array_is_refused_and_the_classifier_goes_on(image, error, text):
    classifier = fresh_classifier()
    with pytest.raises(error) as raised:
        classifier.classify(image)
    assert str(raised.value) == text
    # Nothing reached the library: the next call is a first call.
    assert classifier.classify(BOARD).record == fresh_classifier().classify(BOARD).record


# Under two pixels wide or high, the half-size search image has no pixels.
@pytest.mark.parametrize("shape", [(0, 0, 3), (0, 16, 3), (16, 0, 3), (1, 1, 3), (1, 16, 3), (16, 1, 3),
                                   (1, 40960, 3), (40960, 1, 3)])
def test_image_without_search_pixels_gives_the_empty_image_status(shape):
    result = fresh_classifier().classify(np.zeros(shape, np.uint8), text="empty", number1=3)
    assert result.status == pcbclassifier.Status.EMPTY_IMAGE
    assert result.candidates == ()
    assert (result.metadata.text, result.metadata.number0, result.metadata.number1) == ("empty", 0, 3)


@pytest.mark.parametrize("number", [2**31, -(2**31) - 1])
def test_metadata_number_beyond_int32_is_refused(number):
    with pytest.raises(TypeError):
        fresh_classifier().classify(BOARD, number0=number)
