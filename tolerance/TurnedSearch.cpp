/*
 * Places a whole board from a single target by trying that target at many small turns and scales.
 * The match list is first narrowed to a few anchor targets, each anchor is spread into a grid of
 * tries, and each try is searched at its own placement. Results share their index with the tries,
 * and one anchor's tries lie side by side, so the best of each block leads back to its turn and
 * scale. What survives the score limit comes out sorted.
 */
#include "TurnedSearch.h"

#include "FrameSearch.h"
#include "MatchingInternal.h"
#include "SearchScale.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// Half a step off moves the edge of a 320 px template by about 1.4 px and
// costs a few hundredths of correlation: the grid cannot miss a turned board.
constexpr double turnStepDegrees = 1.0;
// Half a step is 0.0075, which moves the edge of a 320 px template by 160 * 0.0075 = 1.2 px, about
// as much as half a turn step does.
constexpr double scaleStep = 0.015;

// One turn and scale tried about one target's peak.
struct TurnedTry {
    // Index into the match list, not into the shorter list of anchors.
    int anchor;
    double turnDegrees;
    // Image pixels per reference pixel, not a factor on the nominal scale.
    double scale;
};

// Where the pass's last search of the target peaked: its template's centre
// in the image.
cv::Point2f peakCentre(const TargetMatch& match)
{
    return centreOf(cv::Point2f(foundLoc(match)), getTargetImg(match).size());
}

// The target's reference centre is pinned to its peak whatever the turn and scale, so the grid has
// to vary only those two.
Placement placementAtPeak(const TargetMatch& match, double turnDegrees, double scale)
{
    return placementAbout(referenceCentre(match), peakCentre(match), turnDegrees, scale);
}

// A pattern target the pass searched whose template, about its peak, lies in
// the image.
bool mayAnchor(const TargetMatch& match, const cv::Rect& bounds, double nominalScale)
{
    // The image test uses the unturned placement at the nominal scale, not each try of the grid.
    return isPatternType(match.type) && !getTargetImg(match).empty() && (match.state == Matched || match.attempts > 0) &&
           liesInImage(match, placementAtPeak(match, 0.0, nominalScale), bounds);
}

// The targets to search over turns: a matched one first, then the best
// first-search scores; stable, so that runs repeat.
std::vector<int> anchorCandidates(const std::vector<TargetMatch>& matchList, const cv::Rect& bounds,
                                  const SecondLookSetup& setup)
{
    std::vector<int> indices;
    for (std::size_t i = 0; i < matchList.size(); ++i)
        if (mayAnchor(matchList[i], bounds, setup.nominalScale))
            indices.push_back(static_cast<int>(i));
    // A match outranks any score: a matched target at 0.6 comes before unmatched ones at 0.8 and
    // 0.7.
    std::stable_sort(indices.begin(), indices.end(), [&](int a, int b) {
        const bool aMatched = matchList[a].state == Matched;
        const bool bMatched = matchList[b].state == Matched;
        if (aMatched != bMatched)
            return aMatched;
        return matchList[a].score > matchList[b].score;
    });
    // Clamped before the cast, since a negative count would turn into a huge unsigned one and keep
    // every candidate.
    if (indices.size() > static_cast<std::size_t>(std::max(0, setup.tolerance.anchorTargets)))
        indices.resize(static_cast<std::size_t>(std::max(0, setup.tolerance.anchorTargets)));
    return indices;
}

std::vector<TurnedTry> turnedTries(const std::vector<int>& anchors, const SecondLookSetup& setup)
{
    const int turns = static_cast<int>(std::floor(setup.tolerance.turnedSearchDegrees / turnStepDegrees));
    // The small addend keeps a ratio that should be whole from being floored one too low by
    // rounding. A change of 0.03 gives 2, so five scales from 0.97 to 1.03 of the nominal.
    const int scales = static_cast<int>(std::floor(setup.tolerance.turnedSearchScaleChange / scaleStep + 1e-9));
    std::vector<TurnedTry> tries;
    for (const int anchor : anchors)
        for (int t = -turns; t <= turns; ++t)
            for (int s = -scales; s <= scales; ++s)
                tries.push_back({anchor, t * turnStepDegrees, setup.nominalScale * (1.0 + s * scaleStep)});
    return tries;
}

} // namespace

std::vector<AnchoredPlacement> placementsFromOneTarget(const std::vector<TargetMatch>& matchList,
                                                       const cv::Mat& searchImage, const SecondLookSetup& setup)
{
    const cv::Rect bounds = fullResolutionBounds(searchImage, setup.matcher.scale);
    const std::vector<int> anchors = anchorCandidates(matchList, bounds, setup);
    const std::vector<TurnedTry> tries = turnedTries(anchors, setup);
    // Also guards the division by the number of anchors below.
    if (tries.empty())
        return {};
    // Sized ahead, so that each search writes only its own slot and the order in which they finish
    // does not matter.
    std::vector<SecondLookTarget> looks(tries.size());
    forEachSearch(
        static_cast<int>(tries.size()),
        [&](int k) {
            const TurnedTry& t = tries[k];
            const TargetMatch& match = matchList[t.anchor];
            looks[k] = searchAtPlacement(match, searchImage, placementAtPeak(match, t.turnDegrees, t.scale), setup);
        },
        [&](int k) { return static_cast<double>(getTargetImg(matchList[tries[k].anchor]).total()); }, setup.support);
    std::vector<AnchoredPlacement> placements;
    // Every anchor has the same number of tries: 10 degrees and a 0.03 scale change give 21 * 5 =
    // 105, so the second anchor's block starts at 105. This relies on the anchor being the
    // outermost loop in turnedTries.
    const std::size_t perAnchor = tries.size() / anchors.size();
    for (std::size_t a = 0; a < anchors.size(); ++a) {
        const auto first = looks.begin() + static_cast<std::ptrdiff_t>(a * perAnchor);
        const auto best = std::max_element(first, first + static_cast<std::ptrdiff_t>(perAnchor),
                                           [](const SecondLookTarget& x, const SecondLookTarget& y) { return x.score < y.score; });
        if (best->score <= static_cast<double>(setup.matcher.weakScore))
            continue;
        const TurnedTry& chosen = tries[static_cast<std::size_t>(best - looks.begin())];
        // Pinned to where the turned search found the target, not to the first peak the try
        // started from.
        placements.push_back({placementAbout(referenceCentre(matchList[chosen.anchor]), best->centre, chosen.turnDegrees,
                                             chosen.scale),
                              chosen.anchor, best->score});
    }
    std::stable_sort(placements.begin(), placements.end(),
                     [](const AnchoredPlacement& x, const AnchoredPlacement& y) { return x.score > y.score; });
    return placements;
}
