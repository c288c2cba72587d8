#include "VerdictRanking.h"

#include <CountingVerdict.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

const PassFacts* factsOf(const std::vector<PassFacts>& passes, std::size_t candidate, bool rotated)
{
    for (const PassFacts& facts : passes)
        if (facts.candidate == candidate && facts.rotated == rotated)
            return &facts;
    return nullptr;
}

// The pass searched it: a target never searched keeps attempts 0 and stays
// Pending.
bool searchedByThePass(const TargetFacts& target)
{
    return target.attempts > 0 || target.state != TargetFacts::Pending;
}

// The record holds the targets whose window lay inside the image. The facts
// add those searched with a window partly outside, by the pass or on the
// second look; and they count as found, besides the values above the
// acceptance score, every target the pass matched (also with a weak score in
// a tight window, which the record cannot tell) and the second look's finds,
// each target once.
void addWhatThePassSaw(const PassFacts& facts, const VerdictRule& rule, PassCount& count)
{
    for (const TargetFacts& target : facts.targets) {
        const bool inRecord = target.insideRatio >= 1.0;
        if (!inRecord && (searchedByThePass(target) || target.secondLook.searched))
            ++count.counted;
        const bool foundInRecord = inRecord && countsAsFound(static_cast<float>(target.score), rule);
        if (!foundInRecord && (target.state == TargetFacts::Matched || target.secondLook.found))
            ++count.found;
    }
}

bool foundByThePass(const TargetFacts& target, const VerdictRule& rule)
{
    return (target.insideRatio >= 1.0 && countsAsFound(static_cast<float>(target.score), rule)) ||
           target.state == TargetFacts::Matched || target.secondLook.found;
}

// Where the pass found each target it counts as found: its template's
// rectangle in the searched image, full-resolution pixels.
std::vector<cv::Rect> foundPlaces(const PassFacts& facts, const VerdictRule& rule)
{
    std::vector<cv::Rect> places;
    for (const TargetFacts& target : facts.targets) {
        if (!foundByThePass(target, rule))
            continue;
        const cv::Size size = target.templateSize;
        const cv::Point topLeft = target.secondLook.found
                                      ? cv::Point(target.secondLook.centre) - cv::Point(size.width / 2, size.height / 2)
                                      : target.expectedLoc + target.offset;
        places.emplace_back(topLeft, size);
    }
    return places;
}

// Two targets found on one piece of the image: their templates overlap by
// at least half the smaller one.
bool sameLook(const cv::Rect& a, const cv::Rect& b)
{
    const int smaller = std::min(a.area(), b.area());
    return smaller > 0 && 2 * (a & b).area() >= smaller;
}

int sharedWith(const std::vector<cv::Rect>& places, const std::vector<cv::Rect>& others)
{
    return static_cast<int>(std::count_if(places.begin(), places.end(), [&](const cv::Rect& place) {
        return std::any_of(others.begin(), others.end(), [&](const cv::Rect& other) { return sameLook(place, other); });
    }));
}

// The share of the targets a pass counted besides the `shared` it found
// where the other pass found one of its own; none when no target is left.
std::optional<double> shareOfTheRest(const PassCount& count, int shared)
{
    const int rest = count.counted - shared;
    if (rest <= 0 || shared > count.found)
        return std::nullopt;
    return static_cast<double>(count.found - shared) / rest;
}

// Two products that share most of their look (two layouts, two revisions of
// one design) both find the targets they have on the common parts wherever
// either board lies: between passes of two products over the image the same
// way up, the margin rests on the targets found where the other pass found
// none, when both passes keep one.
struct WhatDiffers {
    const std::vector<PassCount>& counts;
    std::vector<std::optional<std::vector<cv::Rect>>> places;  // per pass with facts

    std::optional<double> operator()(std::size_t best, std::size_t other) const
    {
        const bool sameWayUp = best % 2 == other % 2;
        if (best / 2 == other / 2 || !sameWayUp || !places[best] || !places[other])
            return std::nullopt;
        const int bestShared = sharedWith(*places[best], *places[other]);
        const int otherShared = sharedWith(*places[other], *places[best]);
        if (bestShared == 0 && otherShared == 0)
            return std::nullopt;
        const std::optional<double> bestRest = shareOfTheRest(counts[best], bestShared);
        const std::optional<double> otherRest = shareOfTheRest(counts[other], otherShared);
        if (!bestRest || !otherRest)
            return std::nullopt;
        return *bestRest - *otherRest;
    }
};

} // namespace

ClassificationVerdict chooseCountingVerdict(const ClassificationResult& result, const std::vector<PassFacts>& passes,
                                            const CountingVerdictRule& rule)
{
    std::vector<PassCount> counts;
    std::vector<std::optional<std::vector<cv::Rect>>> places;
    for (std::size_t i = 0; i < result.candidates.size(); ++i) {
        const CandidateResult& candidate = result.candidates[i];
        for (const bool rotated : {false, true}) {
            PassCount count = countValues(rotated ? candidate.rotatedValues : candidate.originValues, rule);
            places.emplace_back();
            if (const PassFacts* facts = factsOf(passes, i, rotated)) {
                addWhatThePassSaw(*facts, rule, count);
                places.back() = foundPlaces(*facts, rule);
            }
            counts.push_back(count);
        }
    }
    // The record's verdict stands while its pass leads: the facts only add
    // found targets, so it loses the lead to another pass whose targets they
    // found, or to missed targets they counted with a window partly outside
    // the frame, and the facts then outweigh the record.
    return rankPasses(result, counts, rule, rule.minFound, namedPassOf(chooseVerdict(result, rule)),
                      WhatDiffers{counts, std::move(places)});
}
