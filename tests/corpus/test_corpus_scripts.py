"""The corpus run's own arithmetic on small fixtures: how a verdict is judged against the
truth and counted, the tables figures.py prints, and the sequences sequences.py writes."""
import json
import os
import sys

import cv2
import numpy as np
import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), os.pardir, os.pardir, "scripts", "corpus"))
import figures  # noqa: E402
import runs  # noqa: E402
import sequences  # noqa: E402

TRUTH = {"board": "stickhub", "orientation": "upright"}


@pytest.mark.parametrize("verdict, judged", [
    ({"primaryId": "stickhub", "orientation": "upright"}, "right"),
    ({"primaryId": "stickhub", "orientation": "rotated180"}, "wrong"),
    ({"primaryId": "video", "orientation": "upright"}, "wrong"),
    # A verdict that names no orientation names no board, whatever its primaryId says.
    ({"primaryId": "stickhub", "orientation": "none"}, "none"),
])
def test_a_verdict_is_right_only_with_the_board_and_its_orientation(verdict, judged):
    assert figures.outcome(verdict, TRUTH) == judged


def record(image, primary_id=None, orientation="upright", margin=0.5):
    if primary_id is None:   # a failed image: its record holds no verdict
        return {"image": "/any/folder/" + image, "error": "cannot read"}
    return {"image": "/any/folder/" + image,
            "verdict": {"primaryId": primary_id, "orientation": orientation, "margin": margin}}


def test_counts_per_board_and_per_taught_set_named_with_notes_on_what_is_not_right():
    truth = {"a.jpg": {"board": "stickhub", "orientation": "upright"},
             "b.jpg": {"board": "stickhub", "orientation": "rotated180", "boardInFrame": 0.384, "kinds": ["cable"]},
             "c.jpg": {"board": "video", "orientation": "upright", "boardInFrame": 1.0},
             "d.jpg": {"board": "video", "orientation": "upright", "sceneModel": "tilted", "rotationDeg": -3.26,
                       "scalePct": 1.04}}
    records = [record("a.jpg", "stickhub"), record("b.jpg", "video", "rotated180", 0.125), record("c.jpg"),
               record("d.jpg", "video", "none", 0.0)]
    per_board, per_set, notes = figures.tally(records, truth)
    assert per_board == {"stickhub": {"right": 1, "wrong": 1, "none": 0},
                         "video": {"right": 0, "wrong": 0, "none": 2}}
    # The wrong verdict counts against the set it named, not the board's own.
    assert per_set == {"stickhub": {"right": 1, "wrong": 0}, "video": {"right": 0, "wrong": 1}}
    assert notes == ["- b.jpg (stickhub rotated180): wrong video rotated180, margin 0.12, board in frame 38 %, cable",
                     "- c.jpg (video upright): none  none, margin 0.00, board in frame 100 %, -",
                     "- d.jpg (video upright): none video none, margin 0.00, turned -3.3 deg, scaled +1.0 %"]


def test_a_run_prints_as_markdown_and_hands_back_its_totals(capsys):
    total = figures.print_run("hard", "in one run, name order, --weights fixed",
                              {"video": {"right": 2, "wrong": 0, "none": 1}, "ecc83_pp": {"right": 3, "wrong": 1, "none": 0}},
                              {"video": {"right": 2, "wrong": 1}, "ecc83_pp": {"right": 3, "wrong": 0}},
                              ["- x.jpg (video upright): none  none, margin 0.00"])
    assert total == {"right": 5, "wrong": 1, "none": 1}
    assert capsys.readouterr().out == (
        "\n### hard, in one run, name order, --weights fixed\n\n"
        "| board | right | wrong | none |\n|---|---|---|---|\n"
        "| ecc83_pp | 3 | 1 | 0 |\n| video | 2 | 0 | 1 |\n| all | 5 | 1 | 1 |\n"
        "\n| taught set named | right | wrong |\n|---|---|---|\n"
        "| ecc83_pp | 3 | 0 |\n| video | 2 | 1 |\n"
        "\nNot right:\n\n- x.jpg (video upright): none  none, margin 0.00\n")


def test_every_run_names_a_records_file_of_its_own():
    files = [runs.records_file("w", classified, run) for _, classified, run, _ in figures.all_runs()]
    assert len(set(files)) == len(files)
    assert os.path.join("w", "scenes-shuffled-fixed.jsonl") in files
    assert os.path.join("w", "drift-when-recognised.jsonl") in files
    assert os.path.join("w", "photo-tolerant.jsonl") in files


@pytest.fixture
def corpus(tmp_path):
    """Two corpus sets of a few images, the drift's source scene a grey 100 and a 220."""
    for set_name in runs.ORDERED_SETS:
        os.makedirs(tmp_path / set_name)
        for board in ("b", "a", "c"):
            for k in range(2):
                (tmp_path / set_name / ("%s_%02d.jpg" % (board, k))).write_bytes(b"")
        (tmp_path / set_name / "truth.jsonl").write_text("")
    scene = np.full((16, 16, 3), 100, np.uint8)
    scene[:, 8:] = 220
    cv2.imwrite(str(tmp_path / "scenes" / sequences.DRIFT_SOURCE), scene)
    with open(tmp_path / "scenes" / "truth.jsonl", "w") as f:
        for name, board in (("a_00.jpg", "a"), (sequences.DRIFT_SOURCE, "sonde_xilinx")):
            f.write(json.dumps({"file": name, "board": board, "orientation": "upright"}) + "\n")
    return tmp_path


def lines(path):
    with open(path) as f:
        return f.read().splitlines()


def test_each_set_is_listed_shuffled_the_same_on_every_run_and_in_name_order(corpus, tmp_path_factory):
    works = [tmp_path_factory.mktemp("work") for _ in range(2)]
    for work in works:
        sequences.write_orders(str(corpus), str(work))
    for set_name in runs.ORDERED_SETS:
        images = sorted(str(corpus / set_name / f) for f in os.listdir(corpus / set_name) if f.endswith(".jpg"))
        shuffled = [lines(runs.order_file(str(w), set_name + "-shuffled")) for w in works]
        assert lines(runs.order_file(str(works[0]), set_name + "-name")) == images
        assert shuffled[0] == shuffled[1]
        assert sorted(shuffled[0]) == images and shuffled[0] != images


def test_the_drift_brightens_the_scene_and_darkens_it_again(corpus, tmp_path):
    work = tmp_path / "work"
    os.makedirs(work)
    sequences.write_drift(str(corpus), str(work))
    truth = [json.loads(line) for line in lines(work / "drift" / "truth.jsonl")]
    order = lines(runs.order_file(str(work), runs.DRIFT))
    steps = sequences.DRIFT_STEPS
    assert [t["file"] for t in truth] == [os.path.basename(p) for p in order] == \
        ["drift_%02d.png" % k for k in range(2 * steps)]
    brightness = [t["brightness"] for t in truth]
    assert brightness[0] == brightness[-1] == 0.7 and brightness[steps - 1] == brightness[steps] == 1.3
    assert brightness == sorted(brightness[:steps]) + sorted(brightness[:steps], reverse=True)
    # Every line is the source scene's truth with the image's own name and brightness.
    assert all(t["board"] == "sonde_xilinx" and t["orientation"] == "upright" for t in truth)
    source = cv2.imread(str(corpus / "scenes" / sequences.DRIFT_SOURCE)).astype(np.float32)
    for k in (0, steps - 1, 2 * steps - 1):
        scaled = np.clip(np.rint(source * sequences.drift_brightness()[k]), 0, 255).astype(np.uint8)
        assert np.array_equal(cv2.imread(order[k]), scaled)
    # At 1.3 the bright half saturates.
    assert cv2.imread(order[steps - 1])[:, 8:].min() == 255
