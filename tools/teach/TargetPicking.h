#pragma once

// Picks the targets of a reference data set from a golden board image by
// measurement: where the board lies, which places on it are structured, and
// how unique each of them is at the resolution the classifier searches; with
// further goldens (other boards of the product, registered onto the first),
// how each of them scores and stays unique on every one.

#include <ClassificationResult.h>

#include <opencv2/core.hpp>

#include <functional>
#include <string>
#include <vector>

namespace teach {

// The matcher's acceptance score: a placement correlating above it is a match.
constexpr float acceptScore = VerdictRule::matcherAcceptScore;

// Fewer pattern targets than this leave a board that one hidden target may
// cost its verdict: below it the measurement continues over the rest of the
// board.
constexpr int fewestPatternTargets = 4;

// The disc (pixels) of the out-of-focus placement the self-check classifies,
// and that a target the continuation adds must hold under.
constexpr int defocusRadius = 3;

// Out of focus: every pixel spread over a disc of `radius` pixels.
cv::Mat defocused(const cv::Mat& image, int radius);

struct PickingSettings {
    int patternTargets = 24;    // wanted pattern targets
    int secondaryTargets = 4;   // further targets after them
    int templateSide = 0;       // full-resolution template side; 0: several, from the board's size
    // A placement of the template other than its own that correlates above
    // acceptScore nearer than this many template sides is a short-range
    // repeat (rows of pads, grids): the candidate is refused.
    double minRepeatDistance = 1.5;
    double minContrast = 10.0;  // grey-level standard deviation of a template, at least
    // A target's own peak must stand at least this far above its best rival
    // (upright or turned): blur, noise and low contrast lower the own peak,
    // and a rival within reach of it then wins the search.
    double minMargin = 0.15;
    // Places of the golden (full-resolution pixels) that vary from board to
    // board of the product, a label or a hand-fitted part: no template
    // overlaps one.
    std::vector<cv::Rect> excluded;
};

// The board in the golden image: a mask of board pixels (255) and its
// bounding rectangle, both at full resolution.
struct BoardRegion {
    cv::Mat mask;
    cv::Rect rect;
};

// The background is what the image border shows when it differs from the
// middle of the image; the board is the largest region that is not
// background, holes filled. A board that fills the frame is all of it.
BoardRegion findBoard(const cv::Mat& colour);

// The template side for a board: about an eighth of its shorter side,
// even, within [64, 160].
int templateSideFor(const cv::Rect& board);

// The template sides measured on a board: that side, and one and a half and
// twice it where they stay within half the board's shorter side. A larger
// template takes in more of its surroundings, which tells a repeated cell
// from its neighbours and survives defocus better; a smaller one fits
// between the board's features.
std::vector<int> templateSidesFor(const cv::Rect& board);

// The images the measurement looks at: the stretched golden at full
// resolution (templates are cut from it), the stretched half-size golden as
// the classifier searches it, and that turned by 180 degrees.
struct TeachImages {
    cv::Mat grey;
    cv::Mat search;
    cv::Mat turnedSearch;
};

// A candidate's own correlation and margin on one golden.
struct GoldenScore {
    double peak = 0.0;
    double margin = 0.0;
};

// One candidate place's measurement. Lengths are full-resolution pixels.
// Measured on several goldens, it holds what holds on every one of them:
// the lowest peak and margin, the highest sidelobes, the smallest
// uniqueSize and the nearest repeat.
struct Measurement {
    cv::Rect rect;             // template rectangle in the golden
    double structure = 0.0;    // corner strength, the order of candidates
    double peak = 0.0;         // own correlation (near 1)
    double sidelobe = -1.0;    // best other placement upright, anywhere on the board
    double turnedSidelobe = -1.0;  // best placement in the turned golden
    double margin = 0.0;       // peak minus the larger sidelobe
    cv::Size uniqueSize;       // neighbourhood without a rival above acceptScore
    int nearestRepeat = -1;    // Chebyshev distance of the nearest rival, -1 none on the board
    bool refused = false;
    std::string why;           // why refused
    std::vector<GoldenScore> onGoldens;  // per golden, the first's first; empty when measured on one
    // Per other product's golden (pcb-teach --distinguish-from), the best
    // correlation anywhere on it, either way up; empty when there is none.
    std::vector<double> onOthers;
};

// Correlates the half-size template of `rect` over the board (upright and
// turned) and measures its lobe, its rivals above acceptScore, its
// uniqueSize and its peak-to-sidelobe margin.
Measurement measureCandidate(const TeachImages& images, const cv::Rect& board, const cv::Rect& rect,
                             const PickingSettings& settings);
// The same with the template cut from `templates` (the first golden) and
// correlated over `images` (another golden, registered onto the first).
Measurement measureCandidate(const TeachImages& templates, const TeachImages& images, const cv::Rect& board,
                             const cv::Rect& rect, const PickingSettings& settings);

// Structured, high-contrast places lying wholly on the board, away from its
// edge, the best of every cell of a grid a quarter template apart, strongest
// first.
std::vector<cv::Rect> findCandidates(const TeachImages& images, const BoardRegion& board, int side,
                                     const PickingSettings& settings);

// How the measurement went on over the rest of the board, when the strongest
// candidates gave fewer than fewestPatternTargets pattern targets.
struct Continuation {
    bool ran = false;
    int patternsBefore = 0;  // pattern targets the strongest candidates gave
    int measured = 0;        // further candidates measured
    bool reached = false;    // the targets wanted reached; else the board offers no more unique places
};

struct PickedTargets {
    std::vector<Measurement> patterns;
    std::vector<Measurement> secondaries;
    std::vector<Measurement> measured;  // every candidate measured, picked or not
    std::vector<int> templateSides;  // measured, smallest first
    // Candidates not measured yet, strongest first: the strongest are
    // measured first, the rest only when they give too few targets.
    std::vector<cv::Rect> unmeasured;
    Continuation continuation;
};

// Called after each measured candidate with (done, total), from any thread,
// one call at a time.
using Progress = std::function<void(int, int)>;

// Runs each(0) ... each(count - 1) on the machine's threads, one
// correlation per thread, and tells `progress` after each.
void forEachInParallel(int count, const std::function<void(int)>& each, const Progress& progress = {});

// Finds the candidates of every template side and measures the strongest of
// them in parallel (`measured`, `templateSides` and `unmeasured`; nothing
// picked yet).
PickedTargets measureCandidates(const TeachImages& images, const BoardRegion& board, const PickingSettings& settings,
                                const Progress& progress = {});

// Whether a candidate may still be picked: not refused, margin enough.
bool eligible(const Measurement& m, const PickingSettings& settings);

// Whether a candidate whose best correlation on another product's golden is
// `bestScore` matches nowhere there (not above acceptScore): it tells the
// two products apart.
bool tellsApartBy(double bestScore);
// Whether it tells the product apart from every other product's golden it
// was measured on.
bool tellsApart(const Measurement& m);

// Runs `each` on every eligible candidate in parallel, as forEachInParallel.
void forEachEligible(std::vector<Measurement>& measured, const PickingSettings& settings,
                     const std::function<void(Measurement&)>& each, const Progress& progress = {});

// Measures every eligible candidate on another golden registered onto the
// first (`images`), with the first golden's templates, and keeps in it what
// holds on both; one that matches the other golden below acceptScore or is
// refused there is refused. `golden` numbers the golden in the reasons.
void measureOnAnotherGolden(const TeachImages& first, const TeachImages& images, const cv::Rect& board,
                            const PickingSettings& settings, int golden, std::vector<Measurement>& measured,
                            const Progress& progress = {});

// Picks from `picked.measured`, by margin, targets that do not overlap and
// keep to a fair share of the board's regions; those that tell the product
// apart from the other products' goldens before those that match on one.
void pick(PickedTargets& picked, const cv::Rect& board, const PickingSettings& settings);

// Measures the candidates further (on the other goldens, say) as the first
// measurement was.
using MeasureFurther = std::function<void(std::vector<Measurement>&)>;

// The targets wanted of the continuation: fewestPatternTargets, or fewer
// when fewer pattern targets are wanted at all.
int patternTargetsNeeded(const PickingSettings& settings);

// When `pick` gave fewer pattern targets than needed, measures the unmeasured
// candidates of the area that no picked target covers, the strongest first in
// batches, and adds pattern targets from them by margin, until there are as
// many as needed or every candidate is measured (the board offers no more
// unique places). Only candidates that hold their own peak under defocus as
// well as the weakest picked target are added: the plain places reached so
// (thin print) fade sooner than the board's strong structure, and a target
// missed where the others are found lowers the share of targets found.
// `measureFurther` runs on each batch before it is picked from. Says in
// `picked.continuation` what happened.
void continueOverRemainingArea(PickedTargets& picked, const TeachImages& images, const BoardRegion& board,
                               const PickingSettings& settings, const MeasureFurther& measureFurther = {},
                               const Progress& progress = {});

// measureCandidates, pick, then continueOverRemainingArea.
PickedTargets pickTargets(const TeachImages& images, const BoardRegion& board, const PickingSettings& settings,
                          const Progress& progress = {});

} // namespace teach
