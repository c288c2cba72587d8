#pragma once

// What pcb-teach reads before it teaches: the golden, the pixel size (given or
// from a calibration document), the station document and the colour weights.

#include "TeachCommandLine.h"

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include <array>

struct Calibration {
    nlohmann::json document;
    double pixelSize = 0.0;
};

struct TeachInputs {
    cv::Mat golden;
    Calibration calibration;
    nlohmann::json station;
    std::array<float, 4> weights{};
};

// Everything but the golden, which is read last (readGolden): the cheap
// checks come first. Throws TeachError.
TeachInputs readDocuments(const TeachOptions& options);
cv::Mat readGolden(const std::string& path);
