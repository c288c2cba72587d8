import os
from typing import Callable, ClassVar, Literal, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str

class ReferenceDataError(RuntimeError):
    """A reference data set that cannot be read; the text is the loader's one line."""

class Status:
    """Values of Result.status (an int; compares equal to these)."""
    IN_PROGRESS: ClassVar[Status]
    CLASSIFIED: ClassVar[Status]
    EMPTY_IMAGE: ClassVar[Status]
    NO_USABLE_DATA_SET: ClassVar[Status]
    def __init__(self, value: int) -> None: ...
    def __int__(self) -> int: ...
    def __index__(self) -> int: ...
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...

class Metadata:
    """Caller data handed back unchanged in the result record."""
    @property
    def text(self) -> str: ...
    @property
    def number0(self) -> int: ...
    @property
    def number1(self) -> int: ...

class Candidate:
    """One candidate product's per-target scores, upright and turned by 180 degrees."""
    @property
    def primary_id(self) -> str: ...
    @property
    def secondary_id(self) -> str: ...
    @property
    def origin_values(self) -> npt.NDArray[np.float32]: ...
    @property
    def rotated_values(self) -> npt.NDArray[np.float32]: ...

class Result:
    """The result record of one classify call."""
    @property
    def kind(self) -> int: ...
    @property
    def status(self) -> int: ...
    @property
    def metadata(self) -> Metadata: ...
    @property
    def candidates(self) -> Tuple[Candidate, ...]: ...
    @property
    def record(self) -> bytes: ...

class VerdictScore:
    """One pass's values under the rule."""
    @property
    def share(self) -> float: ...
    @property
    def mean(self) -> float: ...
    @property
    def found(self) -> int: ...

class CandidateVerdictScores:
    """A candidate's two passes under the rule."""
    @property
    def upright(self) -> VerdictScore: ...
    @property
    def rotated(self) -> VerdictScore: ...

class Verdict:
    """The product and orientation a record names, if it names one clearly."""
    @property
    def primary_id(self) -> str: ...
    @property
    def secondary_id(self) -> str: ...
    @property
    def orientation(self) -> str:
        """'upright', 'rotated180' or 'none'"""
    @property
    def score(self) -> float: ...
    @property
    def margin(self) -> float: ...
    @property
    def candidate(self) -> int:
        """index into Result.candidates, -1 for 'none'"""
    @property
    def scores(self) -> list[CandidateVerdictScores]: ...

def verdict(
    result: Result,
    *,
    accept_score: float = 0.7,
    min_share: float = 0.5,
    min_margin: float = 0.25,
    trust_exact_one: bool = False,
) -> Verdict:
    """The verdict on a result under the rule the keywords give (defaults: the library's).

    ValueError when accept_score is not a number in [-1, 1], or min_share or
    min_margin not one in [0, 1]."""

class ReferenceData:
    """Handle to one candidate product's reference data set."""
    kind: int
    primary_id: str
    secondary_id: str
    source: str
    status: int
    def __init__(self) -> None:
        """An empty handle: kind 0, no identifiers, status 0, no data (not valid)."""
    @property
    def valid(self) -> bool: ...
    @property
    def rgb_weights(self) -> Union[npt.NDArray[np.float32], None]: ...

def load_reference(path: Union[str, os.PathLike[str]]) -> ReferenceData:
    """Reads a reference data set directory; raises ReferenceDataError."""

def set_progress_lines(*, quiet: bool) -> None:
    """quiet=True drops the library's progress lines (standard output by default); False restores them."""

class TargetFacts:
    """A pass's match list: one array per fact, one row per target in match-list order."""
    @property
    def type(self) -> npt.NDArray[np.int32]:
        """(n,): 0 strip, 1 pattern, 2 secondary pattern"""
    @property
    def state(self) -> npt.NDArray[np.int32]:
        """(n,): 0 pending, 3 exhausted, 4 discarded, 5 matched"""
    @property
    def expected_loc(self) -> npt.NDArray[np.int32]:
        """(n, 2): x, y of the expected place, full-resolution reference pixels"""
    @property
    def search_rect(self) -> npt.NDArray[np.int32]:
        """(n, 4): x, y, width, height of the window, search-image pixels once a search ran in it"""
    @property
    def offset(self) -> npt.NDArray[np.int32]:
        """(n, 2): found place minus expected place, full resolution"""
    @property
    def score(self) -> npt.NDArray[np.float64]:
        """(n,): of the last search; 1.0 when never searched"""
    @property
    def attempts(self) -> npt.NDArray[np.int32]: ...
    @property
    def inside_ratio(self) -> npt.NDArray[np.float64]: ...
    @property
    def template_size(self) -> npt.NDArray[np.int32]:
        """(n, 2): width, height, full resolution"""
    @property
    def second_look_searched(self) -> npt.NDArray[np.bool_]: ...
    @property
    def second_look_found(self) -> npt.NDArray[np.bool_]: ...
    @property
    def second_look_score(self) -> npt.NDArray[np.float64]: ...
    @property
    def second_look_centre(self) -> npt.NDArray[np.float32]:
        """(n, 2): x, y of the template's centre found there, full-resolution image pixels"""
    def __len__(self) -> int: ...

class SecondLook:
    """The tolerant second look of a pass: reference pixel p lies at scale * R(turn_degrees) * p + shift."""
    @property
    def ran(self) -> bool: ...
    @property
    def fitted_from(self) -> int: ...
    @property
    def turn_degrees(self) -> float: ...
    @property
    def scale(self) -> float: ...
    @property
    def shift(self) -> tuple[float, float]: ...
    @property
    def searched(self) -> int: ...
    @property
    def found(self) -> int: ...

class PassFacts:
    """What one pass of one candidate over one orientation did."""
    @property
    def candidate(self) -> int: ...
    @property
    def primary_id(self) -> str: ...
    @property
    def secondary_id(self) -> str: ...
    @property
    def rotated(self) -> bool: ...
    @property
    def state(self) -> int: ...
    @property
    def score(self) -> float: ...
    @property
    def search_scale(self) -> int: ...
    @property
    def search_image(self) -> npt.NDArray[np.uint8]:
        """(rows, cols): a copy of the stretched image the pass searched"""
    @property
    def targets(self) -> TargetFacts: ...
    @property
    def second_look(self) -> SecondLook: ...

def counting_verdict(
    result: Result,
    passes: Sequence[PassFacts],
    *,
    accept_score: float = 0.7,
    min_share: float = 0.5,
    min_margin: float = 0.25,
    trust_exact_one: bool = False,
    min_found: int = 3,
) -> Verdict:
    """The verdict on a result and its passes' facts: what the passes saw counts too."""

class Classifier:
    """One classifier over the reference data sets of every candidate product."""
    def __init__(
        self,
        references: Sequence[ReferenceData],
        weights: Literal["every-call", "when-recognised", "fixed"] = "every-call",
        *,
        tolerant: bool = False,
    ) -> None: ...
    @property
    def references(self) -> list[ReferenceData]: ...
    def classify(
        self, image: npt.NDArray[np.uint8], text: str = "", number0: int = 0, number1: int = 0
    ) -> Result:
        """Classifies a uint8 (rows, cols, 3) BGR image; releases the GIL while it runs.

        An exception raised by the pass observer is raised here, after the
        classification has finished."""
    def set_pass_observer(self, observer: Optional[Callable[[PassFacts], object]]) -> None:
        """Calls observer after every pass of later classify calls; None removes it."""
