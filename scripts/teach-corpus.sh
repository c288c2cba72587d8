#!/usr/bin/env bash
# Teaches the test corpus's boards and classifies its sets, printing the
# verdicts' counts as Markdown: scripts/corpus/teach_corpus.py (see there),
# run by Debian's interpreter, which python3-opencv serves, whatever python3
# comes first on PATH. KiCad, its demos and librsvg plot the boards' layers
# for the tilted scenes the first time.
# Usage: scripts/teach-corpus.sh [CORPUS_DIR [WORK_DIR]]
set -euo pipefail
scripts=$(dirname "$0")
bash "$scripts/install-packages.sh" python3-opencv python3-numpy kicad kicad-demos librsvg2-bin >&2
exec /usr/bin/python3 "$scripts/corpus/teach_corpus.py" "$@"
