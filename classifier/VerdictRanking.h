#pragma once

#include <ClassificationResult.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

// The steps both forms of the verdict share.

// What one pass's values give under the rule; the counting verdict adds to it.
struct PassCount {
    int found = 0;     // values above the acceptance score, not taken as never searched
    int counted = 0;   // every value
    int searched = 0;  // values taken as searched (in the mean)
    double sum = 0.0;  // of the searched values
};

// Whether one record value counts as a found target.
bool countsAsFound(float value, const VerdictRule& rule);

PassCount countValues(const std::vector<float>& values, const VerdictRule& rule);

// A pass a verdict names: its candidate (-1 for none) and orientation.
struct NamedPass {
    int candidate = -1;
    bool rotated = false;
};

NamedPass namedPassOf(const ClassificationVerdict& verdict);

// The margin of the best pass over another (indices into the counts) on what
// tells them apart, where that is defined; otherwise their shares' distance
// stands.
using MarginOnWhatDiffers = std::function<std::optional<double>(std::size_t best, std::size_t other)>;

// Ranks every candidate's two passes by share and then by mean and names the
// best one when its share reaches rule.minShare, stands rule.minMargin above
// the runner-up and it found at least `minFound` targets, or every target it
// counted when it counted fewer; and names it as well when it is `upheld`,
// the pass another verdict named. counts holds, per candidate, the upright
// and the turned pass. With `onWhatDiffers` the margin is the least over
// every other pass of the best pass's margin over it.
ClassificationVerdict rankPasses(const ClassificationResult& result, const std::vector<PassCount>& counts,
                                 const VerdictRule& rule, int minFound, const NamedPass& upheld = {},
                                 const MarginOnWhatDiffers& onWhatDiffers = {});
