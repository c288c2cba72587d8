#pragma once

#include "TargetPicking.h"

#include <opencv2/core.hpp>

#include <vector>

namespace teach {

// One taught target as the report draws it.
struct TaughtTarget {
    Measurement measurement;
    cv::Size uniqueSize; // as written: the measured one, or less
    bool secondary = false;
};

// The golden with every target: its template rectangle, its uniqueSize
// neighbourhood (arrows at the frame's edge where it reaches beyond), its
// index and its measured peak-to-sidelobe margin; the regions kept free of
// targets hatched; a legend underneath.
cv::Mat drawReport(const cv::Mat& golden, const std::vector<TaughtTarget>& targets,
                   const std::vector<cv::Rect>& excluded = {});

} // namespace teach
