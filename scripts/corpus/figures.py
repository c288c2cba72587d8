"""The corpus run's figures: its verdicts' right / wrong / none counts as Markdown.

Usage: /usr/bin/python3 scripts/corpus/figures.py CORPUS_DIR WORK_DIR TILTED_DIR

Reads the JSON Lines of every run in WORK_DIR (see runs.py) and each set's truth.jsonl, and
prints per run the counts per board and per taught set the verdict named, the images not
judged right, and a summary of all runs.
"""
import json
import os
import sys

sys.dont_write_bytecode = True   # keep the source tree free of __pycache__
import runs  # noqa: E402

OUTCOMES = ("right", "wrong", "none")
NO_VERDICT = {"orientation": "none", "primaryId": ""}


def all_runs():
    """(set, what was classified, run, title) of every run, in the order the figures show
    them; runs.records_file(work, what was classified, run) holds its records."""
    listed = [(s, runs.sequence(s, o), p, "in one run, %s order, --weights %s" % (o, p))
              for o in runs.ORDERS for s in runs.ORDERED_SETS for p in runs.POLICIES]
    listed += [(s, s, "fresh", "image by image, fresh data sets") for s in runs.IMAGE_BY_IMAGE_SETS]
    listed += [(s, s, "tolerant", "image by image, fresh data sets, --tolerant") for s in runs.IMAGE_BY_IMAGE_SETS]
    listed += [(runs.DRIFT, runs.DRIFT, p, "in one run, --weights " + p) for p in runs.POLICIES]
    return listed


def read_lines(path):
    with open(path) as f:
        return [json.loads(line) for line in f]


def outcome(verdict, truth):
    if verdict["orientation"] == "none":
        return "none"
    if verdict["primaryId"] == truth["board"] and verdict["orientation"] == truth["orientation"]:
        return "right"
    return "wrong"


def note(name, truth, verdict, judged):
    """One line on an image not judged right, with what its truth says of the scene."""
    extra = ""
    if "boardInFrame" in truth:
        extra = ", board in frame %.0f %%, %s" % (100 * truth["boardInFrame"], "+".join(truth.get("kinds", [])) or "-")
    if truth.get("sceneModel") == "tilted":
        extra += ", turned %.1f deg, scaled %+.1f %%" % (truth["rotationDeg"], truth["scalePct"])
    return "- %s (%s %s): %s %s %s, margin %.2f%s" % (
        name, truth["board"], truth["orientation"], judged, verdict.get("primaryId", ""), verdict["orientation"],
        verdict.get("margin", 0.0), extra)


def tally(records, truth):
    """The counts per board, the right / wrong counts per taught set named, and the notes."""
    per_board, per_set, notes = {}, {}, []
    for record in records:
        name = os.path.basename(record["image"])
        t = truth[name]
        verdict = record.get("verdict", NO_VERDICT)
        judged = outcome(verdict, t)
        per_board.setdefault(t["board"], dict.fromkeys(OUTCOMES, 0))[judged] += 1
        if judged != "none":
            per_set.setdefault(verdict["primaryId"], {"right": 0, "wrong": 0})[judged] += 1
        if judged != "right":
            notes.append(note(name, t, verdict, judged))
    return per_board, per_set, notes


def print_run(set_name, title, per_board, per_set, notes):
    """Prints the run's tables; returns its counts over all boards."""
    print("\n### %s, %s\n" % (set_name, title))
    print("| board | right | wrong | none |\n|---|---|---|---|")
    for board in sorted(per_board):
        c = per_board[board]
        print("| %s | %d | %d | %d |" % (board, c["right"], c["wrong"], c["none"]))
    total = {k: sum(c[k] for c in per_board.values()) for k in OUTCOMES}
    print("| all | %d | %d | %d |" % (total["right"], total["wrong"], total["none"]))
    print("\n| taught set named | right | wrong |\n|---|---|---|")
    for s in sorted(per_set):
        print("| %s | %d | %d |" % (s, per_set[s]["right"], per_set[s]["wrong"]))
    if notes:
        print("\nNot right:\n")
        print("\n".join(notes))
    return total


def print_figures(corpus, work, tilted):
    totals = []
    for set_name, classified, run, title in all_runs():
        truth = {t["file"]: t for t in read_lines(os.path.join(runs.set_dir(set_name, corpus, work, tilted),
                                                                "truth.jsonl"))}
        records = read_lines(runs.records_file(work, classified, run))
        totals.append((set_name, title, print_run(set_name, title, *tally(records, truth))))
    print("\n### Summary\n")
    print("| set | run | right | wrong | none |\n|---|---|---|---|---|")
    for set_name, title, total in totals:
        print("| %s | %s | %d | %d | %d |" % (set_name, title, total["right"], total["wrong"], total["none"]))


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip().splitlines()[2])
    print_figures(*sys.argv[1:])


if __name__ == "__main__":
    main()
