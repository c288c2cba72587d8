#include "VerdictRanking.h"

#include <CountingVerdict.h>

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

} // namespace

ClassificationVerdict chooseCountingVerdict(const ClassificationResult& result, const std::vector<PassFacts>& passes,
                                            const CountingVerdictRule& rule)
{
    std::vector<PassCount> counts;
    for (std::size_t i = 0; i < result.candidates.size(); ++i) {
        const CandidateResult& candidate = result.candidates[i];
        for (const bool rotated : {false, true}) {
            PassCount count = countValues(rotated ? candidate.rotatedValues : candidate.originValues, rule);
            if (const PassFacts* facts = factsOf(passes, i, rotated))
                addWhatThePassSaw(*facts, rule, count);
            counts.push_back(count);
        }
    }
    // The record's verdict stands while its pass leads: the facts only add
    // found targets, so it loses the lead to another pass whose targets they
    // found, or to missed targets they counted with a window partly outside
    // the frame, and the facts then outweigh the record.
    return rankPasses(result, counts, rule, rule.minFound, namedPassOf(chooseVerdict(result, rule)));
}
