"""The PCB product classifier library from Python.

Load the reference data sets of the candidate products, build one Classifier
from them and classify board images read with OpenCV (uint8 BGR arrays)::

    import cv2, pcbclassifier
    references = [pcbclassifier.load_reference(d) for d in ("refs/a", "refs/b")]
    classifier = pcbclassifier.Classifier(references)
    result = classifier.classify(cv2.imread("board.png"))
    print(pcbclassifier.verdict(result))
"""

from ._core import (
    Candidate,
    CandidateVerdictScores,
    Classifier,
    Metadata,
    PassFacts,
    ReferenceData,
    ReferenceDataError,
    Result,
    SecondLook,
    Status,
    TargetFacts,
    Verdict,
    VerdictScore,
    __version__,
    counting_verdict,
    load_reference,
    set_progress_lines,
    verdict,
)

__all__ = [
    "Candidate",
    "CandidateVerdictScores",
    "Classifier",
    "Metadata",
    "PassFacts",
    "ReferenceData",
    "ReferenceDataError",
    "Result",
    "SecondLook",
    "Status",
    "TargetFacts",
    "Verdict",
    "VerdictScore",
    "__version__",
    "counting_verdict",
    "load_reference",
    "set_progress_lines",
    "verdict",
]
