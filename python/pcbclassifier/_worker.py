"""What a worker does with one shard: classify its images with the run's data
sets and write the shard's part.

A worker process loads the data sets once and keeps them between tasks;
each of its threads classifies with a classifier of its own over those
shared data sets (with fixed weights nothing rewrites them).
"""

import json
import os
import threading
from dataclasses import dataclass

from . import _archive, _core


@dataclass(frozen=True)
class Shard:
    """A task: the images from index `first` on, with everything a worker needs."""
    out_dir: str
    first: int
    images: tuple       # as listed: what the records name
    paths: tuple        # where the worker opens them
    references: tuple   # ((full path, digest), ...) in candidate order
    metadata: tuple     # (text, number0, number1)


@dataclass(frozen=True)
class ImageDone:
    """What the client counts of one image."""
    failed: bool
    primary_id: str = ""
    secondary_id: str = ""
    orientation: str = "none"


_loaded = {}
_loading = threading.Lock()
_threads = threading.local()


def _load(references):
    """The data sets, or the one line that says why they cannot be used here."""
    try:
        handles = []
        for path, digest in references:
            if _archive.data_set_digest(path) != digest:
                return f"reference data set '{path}' differs from the run's"
            handles.append(_core.load_reference(path))
        return handles
    except _archive.RunError as error:
        return str(error)
    except (OSError, RuntimeError) as error:
        return f"cannot load reference data set '{path}': {_core.one_line(str(error))}"


def _classifier(references, metadata):
    """This thread's classifier for the data sets and metadata, or why there is none."""
    with _loading:
        if references not in _loaded:
            # The records and the diagnostic log carry what the library's
            # progress lines tell (as pcb-classify --quiet drops them).
            _core.set_progress_lines(quiet=True)
            _loaded[references] = _load(references)
    loaded = _loaded[references]
    if isinstance(loaded, str):
        return loaded
    classifiers = getattr(_threads, "classifiers", None)
    if classifiers is None:
        classifiers = _threads.classifiers = {}
    if (references, metadata) not in classifiers:
        text, number0, number1 = metadata
        classifiers[references, metadata] = _core.FileClassifier(loaded, text=text, number0=number0,
                                                                 number1=number1)
    return classifiers[references, metadata]


def image_done(line):
    record = json.loads(line)
    # A record whose status is not 1 fails, as in pcb-classify's summary.
    if "error" in record or record["status"] != 1:
        return ImageDone(True)
    verdict = record["verdict"]
    return ImageDone(False, verdict["primaryId"], verdict["secondaryId"], verdict["orientation"])


def run_shard(shard):
    """Writes the shard's part, unless an earlier attempt did, and returns
    what became of each of its images."""
    lines = _archive.read_part(shard.out_dir, shard.first, len(shard.images))
    if lines is None:
        classifier = _classifier(shard.references, shard.metadata)
        lines = [_core.error_line(os.fsencode(image), classifier) if isinstance(classifier, str)
                 else classifier.json_line(os.fsencode(path), image=os.fsencode(image))
                 for image, path in zip(shard.images, shard.paths)]
        _archive.write_part(shard.out_dir, shard.first, lines)
    return [image_done(line) for line in lines]
