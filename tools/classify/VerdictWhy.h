#pragma once

// Why a verdict is what it is, in the words every output uses: how many
// targets each pass counted and found, the rule, and whether the verdict
// lies so near the rule's limits that a little more or less would change it.

#include "ProductName.h"

#include <ClassificationResult.h>

#include <nlohmann/json.hpp>

#include <string>

// The named product, as productName gives it.
std::string productName(const ClassificationVerdict& verdict);
// "PCB-4711/A upright", or "none".
std::string verdictName(const ClassificationVerdict& verdict);

// "3 of 6 found", or "no target in the frame" for a pass that counted none.
std::string passCounts(const VerdictScore& score);

// The default rule of a verdict's form ("record": chooseVerdict's, "counting":
// chooseCountingVerdict's): "share >= 0.50, margin >= 0.25", with
// ", found >= 3" for the counting form.
std::string ruleText(const std::string& form);

// How near the rule's minimum share or margin a borderline verdict lies.
constexpr double borderlineBand = 0.1;

// The verdict's share or margin within borderlineBand of the default rule's
// minimum, on either side; never for a record without passes.
bool borderline(const ClassificationVerdict& verdict);

// {"rule": ..., "borderline": ..., "passes": [per candidate {"upright": {"found", "counted"}, "rotated180": ...}]}
nlohmann::ordered_json jsonWhy(const ClassificationVerdict& verdict, const std::string& form);
