"""The corpus run's sets, the ways each is classified, and the files that hold them.

A sequence classified in one pcb-classify run lists its images in WORK/<sequence>-order.txt;
every run's JSON Lines are WORK/<set>-<run>.jsonl, where <run> is <order>-<policy> for a
corpus set in one run, <policy> for the drift, and fresh or tolerant image by image.
"""
import os

# The colour-weights policies (pcb-classify --weights), one run each.
POLICIES = ("every-call", "when-recognised", "fixed")
# The orders of a set in one run: a fixed shuffled one that interleaves the boards, and name order.
ORDERS = ("shuffled", "name")
# The corpus sets classified in one run per order and policy.
ORDERED_SETS = ("scenes", "hard")
# The sets classified image by image, each from freshly loaded data sets.
IMAGE_BY_IMAGE_SETS = ("scenes", "hard", "instances", "tilted", "photo")
# Image by image: the described flow, and the tolerant second look.
LOOKS = {"fresh": [], "tolerant": ["--tolerant"]}
# One scene growing brighter and darker again, classified in one run per policy.
DRIFT = "drift"


def order_file(work, sequence):
    return os.path.join(work, sequence + "-order.txt")


def records_file(work, set_name, run):
    return os.path.join(work, "%s-%s.jsonl" % (set_name, run))


def set_dir(set_name, corpus, work, tilted):
    """The folder of a set's images and its truth.jsonl."""
    special = {DRIFT: os.path.join(work, DRIFT), "tilted": tilted, "photo": os.path.join(corpus, "photo", "scenes")}
    return special.get(set_name, os.path.join(corpus, set_name))
