"""Turns an image about its centre, keeping its size; the corners turned out are lost, those
turned in are black.

Usage: /usr/bin/python3 scripts/turn-image.py IN OUT DEGREES
  DEGREES  counter-clockwise on screen, as OpenCV's getRotationMatrix2D takes them
Needs Debian's python3 with python3-opencv.
"""
import sys

import cv2


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip().splitlines()[3])
    source, target, degrees = sys.argv[1], sys.argv[2], float(sys.argv[3])
    image = cv2.imread(source)
    if image is None:
        sys.exit("turn-image.py: cannot read %s" % source)
    rows, cols = image.shape[:2]
    turn = cv2.getRotationMatrix2D((cols / 2, rows / 2), degrees, 1.0)
    if not cv2.imwrite(target, cv2.warpAffine(image, turn, (cols, rows))):
        sys.exit("turn-image.py: cannot write %s" % target)


if __name__ == "__main__":
    main()
