"""Makes the small board images the teacher's several-golden tests read.

Four physical boards of the corpus board ecc83_pp: its golden and three
plain instances (tools/make_instances.py --plain: another surface texture,
colours a few percent off, the silkscreen up to 2 px off), the turned one
turned back. Each is laid a little elsewhere on the frame, as a second board
lies on the belt (a shift and a small turn), cut to the board with a margin
and halved to 0.1 mm per pixel.

    /usr/bin/python3 make_boards.py CORPUS_DIR

Needs the corpus tools' packages (KiCad's pcbnew, kicad-demos, librsvg2-bin,
python3-opencv) and writes ecc83-1.png ... ecc83-4.png beside itself.
"""
import os
import shutil
import subprocess
import sys
import tempfile

import cv2

HERE = os.path.dirname(os.path.abspath(__file__))
BOARD = "ecc83_pp"
# Where each board lies: shift (x, y) in golden pixels and turn in degrees.
LAYS = [(0, 0, 0.0), (36, -22, 0.35), (-28, 30, -0.3), (18, 26, 0.2)]
# The golden's 400 px margin cut to this, then everything halved.
MARGIN = 80


def laid(image, dx, dy, degrees):
    rows, cols = image.shape[:2]
    turn = cv2.getRotationMatrix2D(((cols - 1) / 2, (rows - 1) / 2), -degrees, 1.0)
    turn[0, 2] += dx
    turn[1, 2] += dy
    return cv2.warpAffine(image, turn, (cols, rows), flags=cv2.INTER_CUBIC, borderValue=(0, 0, 0))


def main(corpus):
    work = tempfile.mkdtemp(dir=HERE)
    try:
        subprocess.run([sys.executable, os.path.join(corpus, "tools", "make_instances.py"), "--corpus", corpus,
                        "--plain", "--per-board", "3", "--only", BOARD, "--out", os.path.join(work, "plain"),
                        "--cache", os.path.join(work, "cache")], check=True)
        boards = [cv2.imread(os.path.join(corpus, "boards", BOARD, "golden.png"))]
        for k in range(3):
            board = cv2.imread(os.path.join(work, "plain", "%s_%02d.png" % (BOARD, k)))
            boards.append(cv2.flip(board, -1) if k % 2 else board)
    finally:
        shutil.rmtree(work)
    for n, (board, (dx, dy, degrees)) in enumerate(zip(boards, LAYS), 1):
        cut = 400 - MARGIN
        image = laid(board, dx, dy, degrees)[cut:-cut, cut:-cut]
        image = cv2.resize(image, None, fx=0.5, fy=0.5, interpolation=cv2.INTER_AREA)
        cv2.imwrite(os.path.join(HERE, "ecc83-%d.png" % n), image, [cv2.IMWRITE_PNG_COMPRESSION, 9])


if __name__ == "__main__":
    main(os.path.abspath(sys.argv[1]))
