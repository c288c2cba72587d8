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
    int minFound = 3;  // so that one lucky target never names a product
};

// The verdict from the record and the facts of its passes (as the pass
// observer hands them over): like chooseVerdict, but beside its values a
// pass counts the targets it searched with a window partly outside the image
// (the record leaves them out) and those the tolerant second look searched
// there; and it counts as found, besides the values above the acceptance
// score, every target the pass matched (with such a window, or with a weak
// score in a tight window, which the record cannot tell) and the second
// look's finds, each target once. The named pass must have found at least
// rule.minFound targets besides reaching the share and the margin. A pass
// without facts counts its record values alone.
PCBCLASSIFIER_EXPORT ClassificationVerdict chooseCountingVerdict(const ClassificationResult& result,
                                                                const std::vector<PassFacts>& passes,
                                                                const CountingVerdictRule& rule = {});

#pragma pop_macro("max")
#pragma pop_macro("min")
