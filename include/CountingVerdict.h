#pragma once

// The host's own min and max macros, if any, stay out of what follows and
// are back at the end.
#pragma push_macro("min")
#pragma push_macro("max")
#undef min
#undef max

#include <ClassificationResult.h>
#include <PCBClassifierExport.h>
#include <PassFacts.h>

#include <vector>

// How chooseCountingVerdict decides: chooseVerdict's rule, and the least
// number of found targets the named pass must have.
struct CountingVerdictRule : VerdictRule {
    // So that one or two lucky matches never name a product. A pass that
    // counted fewer targets (a set of two, a board partly outside the frame)
    // must have found every one it counted.
    int minFound = 3;
};

// The verdict from the record and the facts of its passes (as the pass
// observer hands them over): like chooseVerdict, but beside its values a
// pass counts the targets it searched with a window partly outside the image
// (the record leaves them out) and those the tolerant second look searched
// there; and it counts as found, besides the values above the acceptance
// score, every target the pass matched (with such a window, or with a weak
// score in a tight window, which the record cannot tell) and the second
// look's finds, each target once. The best pass is named when it reaches the
// share and the margin and found at least rule.minFound targets, or every
// target it counted when it counted fewer; and it is named when it is the pass
// chooseVerdict names under the same rule, so that the facts take back the
// record's verdict only where they rank another pass at or above it. A pass
// without facts counts its record values alone: without any facts the verdict
// is chooseVerdict's.
PCBCLASSIFIER_EXPORT ClassificationVerdict chooseCountingVerdict(const ClassificationResult& result,
                                                                const std::vector<PassFacts>& passes,
                                                                const CountingVerdictRule& rule = {});

#pragma pop_macro("max")
#pragma pop_macro("min")
