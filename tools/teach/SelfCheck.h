#pragma once

// Classifies simulated placements of the golden with a taught data set,
// through the library's exported interface only, as the line would.

#include <ClassificationResult.h>

#include <opencv2/core.hpp>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace teach {

struct Placement {
    std::string name;
    cv::Mat image;
    bool turned = false; // the board lies turned by 180 degrees
};

// The golden itself, turned by 180 degrees, shifted by `shift` pixels to the
// four corners, turned by +-1 degree about its centre, with its brightness
// x0.8 and x1.2, out of focus (a disc of 3 px) and with its contrast x0.6
// and some noise. Uncovered pixels get `background`.
std::vector<Placement> simulatedPlacements(const cv::Mat& golden, double shift, const cv::Scalar& background);

struct PlacementCheck {
    std::string name;
    bool turned = false;
    int targets = 0;         // targets of the data set
    int matchedUpright = 0;  // matched in the pass over the image as it lies
    int matchedTurned = 0;   // matched in the pass over the image turned by 180 degrees
    ClassificationVerdict verdict;
    bool recognised = false; // the verdict names the product in the board's orientation
};

struct SelfCheckReport {
    std::vector<PlacementCheck> placements;
    std::vector<std::string> warnings;

    int recognised() const;
    // Every placement recognised in its orientation with a clear margin;
    // warnings about single targets alone do not fail it.
    bool passed() const { return recognised() == static_cast<int>(placements.size()); }
};

// Told before each placement is classified, with its index.
using CheckProgress = std::function<void(std::size_t placement)>;

// Loads the data set with loadOfflineData and classifies every placement
// with it alone.
SelfCheckReport selfCheck(const std::filesystem::path& dataSet, const std::vector<Placement>& placements,
                          const CheckProgress& progress = {});

void writeSelfCheckTable(std::ostream& out, const SelfCheckReport& report);

} // namespace teach
