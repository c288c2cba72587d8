#pragma once

// Reading a board image named on the command line: the board as OpenCV
// decodes it, or the reason it cannot be read.

#include "ImageList.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>

struct LoadedBoard {
    cv::Mat board;
    std::string action; // "cannot read directory" or "cannot read image"; empty when read
    std::string reason;
};

// A board whose header declares more than maxPixels pixels is not decoded.
LoadedBoard loadBoard(const ImageArgument& input, std::uint64_t maxPixels);
