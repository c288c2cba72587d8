#pragma once

// The facts of one pass as one JSON object (a line of the --details file).

#include <PCBProductNumberClassifier.h>

#include <nlohmann/json.hpp>

#include <string>

nlohmann::ordered_json passDetails(const std::string& image, const PassFacts& pass);

// A target's window as --details and Python show it: in search-image pixels
// when a search ran in it, else the selection's full-resolution window.
cv::Rect shownWindow(const TargetFacts& target, int searchScale);
