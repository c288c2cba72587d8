#pragma once

// What pcb-teach reads before it teaches: the goldens, the pixel size (given
// or from a calibration document), the station document and the colour
// weights.

#include "TeachCommandLine.h"

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct Calibration {
    nlohmann::json document;
    double pixelSize = 0.0;
};

struct TeachInputs {
    cv::Mat golden;                   // the first: the reference frame
    std::vector<cv::Mat> moreGoldens; // the further ones, as they lie
    std::vector<cv::Rect> excluded;   // --exclude in the first golden's pixels, within its frame
    std::vector<cv::Mat> others;      // --distinguish-from: other products' goldens, as they lie
    Calibration calibration;
    nlohmann::json station;
    std::array<float, 4> weights{};
};

// Everything but the goldens, which are read last (readGoldens): the cheap
// checks come first. Throws TeachError.
TeachInputs readDocuments(const TeachOptions& options);
// A golden whose header declares more than maxPixels pixels is not decoded.
cv::Mat readGolden(const std::string& path, std::uint64_t maxPixels);
// Every --golden, each the first's size (TeachError), the --exclude
// regions in pixels (UsageError for one wholly outside the first golden)
// and every --distinguish-from image, read as a golden is (of any size).
void readGoldens(const TeachOptions& options, TeachInputs& inputs);
