#pragma once

// The facts of one pass as one JSON object (a line of the --details file).

#include <PCBProductNumberClassifier.h>

#include <nlohmann/json.hpp>

#include <string>

nlohmann::ordered_json passDetails(const std::string& image, const PassFacts& pass);
