#!/usr/bin/env bash
# Teaches the test corpus's boards and classifies its sets, printing the
# verdicts' counts as Markdown: scripts/corpus/teach_corpus.py (see there),
# run by Debian's interpreter, which python3-opencv serves, whatever python3
# comes first on PATH.
# Usage: scripts/teach-corpus.sh [CORPUS_DIR [WORK_DIR]]
exec /usr/bin/python3 "$(dirname "$0")/corpus/teach_corpus.py" "$@"
