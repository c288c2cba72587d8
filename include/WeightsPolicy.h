#pragma once

#include <PCBClassifierExport.h>

#include <cstdint>
#include <optional>
#include <string>

// When a call's rescaled colour weights replace a candidate's stored ones.
enum class WeightsPolicy : std::int32_t {
    EveryCall,       // after every call's stretching, so they follow the light
    WhenRecognised,  // after the passes, only when one of the candidate's two passes is Present
    Fixed,           // never: every call classifies as the first one after loading
};

// "every-call", "when-recognised", "fixed": the policy's name in the log,
// the tools and the Python module.
PCBCLASSIFIER_EXPORT const char* weightsPolicyName(WeightsPolicy policy);
// The policy of that name; none for any other text.
PCBCLASSIFIER_EXPORT std::optional<WeightsPolicy> weightsPolicyNamed(const std::string& name);
