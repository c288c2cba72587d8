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

// The record holds the targets whose window lay inside the image; the facts
// add the ones matched with a window partly outside and the second look's
// finds, each once.
void addWhatThePassSaw(const PassFacts& facts, const VerdictRule& rule, PassCount& count)
{
    for (const TargetFacts& target : facts.targets) {
        const bool inRecord = target.insideRatio >= 1.0;
        const bool seen = (!inRecord && target.state == TargetFacts::Matched) || target.secondLook.found;
        if (!seen)
            continue;
        if (!inRecord)
            ++count.counted;
        if (!inRecord || !countsAsFound(static_cast<float>(target.score), rule))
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
    return rankPasses(result, counts, rule, rule.minFound);
}
