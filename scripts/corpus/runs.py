"""The corpus run's sets, the ways each is classified, and the files that hold them.

A sequence classified in one pcb-classify run (<set>-<order>, or the drift) lists its images
in WORK/<sequence>-order.txt and has its JSON Lines in WORK/<sequence>-<policy>.jsonl; a set
classified image by image has them in WORK/<set>-fresh.jsonl and WORK/<set>-tolerant.jsonl.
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


def sequence(set_name, order):
    """The name of a corpus set's sequence in one order."""
    return "%s-%s" % (set_name, order)


def order_file(work, sequence):
    return os.path.join(work, sequence + "-order.txt")


def records_file(work, classified, run):
    """The JSON Lines of a sequence under a policy, or of a set image by image under a look."""
    return os.path.join(work, "%s-%s.jsonl" % (classified, run))


def set_dir(set_name, corpus, work, tilted):
    """The folder of a set's images and its truth.jsonl."""
    special = {DRIFT: os.path.join(work, DRIFT), "tilted": tilted, "photo": os.path.join(corpus, "photo", "scenes")}
    return special.get(set_name, os.path.join(corpus, set_name))
