"""The library's progress lines: on standard output by default, dropped with set_progress_lines(quiet=True)."""

import ctypes

import cv2

import pcbclassifier
from pcbtest import EXAMPLES, REFERENCE_DIRS

# Board A's stretching reports progress.
BOARD_A = EXAMPLES / "boards" / "a-shifted.png"
LINE = "Info: Stretching::calcConductorGL -- Conductor GL = "


def printed(capfd, classifier, board):
    """What one classify call printed on the process's standard output."""
    capfd.readouterr()
    classifier.classify(board)
    ctypes.CDLL(None).fflush(None)  # the library prints through C's buffered standard output
    return capfd.readouterr().out


def test_quiet_drops_the_progress_lines_and_not_quiet_brings_them_back(capfd):
    classifier = pcbclassifier.Classifier([pcbclassifier.load_reference(REFERENCE_DIRS[0])])
    board = cv2.imread(str(BOARD_A), cv2.IMREAD_COLOR)
    assert printed(capfd, classifier, board).startswith(LINE)
    pcbclassifier.set_progress_lines(quiet=True)
    try:
        quiet = printed(capfd, classifier, board)
    finally:
        pcbclassifier.set_progress_lines(quiet=False)
    assert quiet == ""
    assert printed(capfd, classifier, board).startswith(LINE)
