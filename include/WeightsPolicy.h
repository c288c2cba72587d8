#pragma once

// The host's own min and max macros, if any, stay out of what follows and
// are back at the end.
#pragma push_macro("min")
#pragma push_macro("max")
#undef min
#undef max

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

#pragma pop_macro("max")
#pragma pop_macro("min")
