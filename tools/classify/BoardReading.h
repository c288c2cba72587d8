#pragma once

// Reading a board image named on the command line: the board as OpenCV
// decodes it, or the reason it cannot be read.

#include "ImageList.h"

#include <opencv2/core.hpp>

#include <string>

struct LoadedBoard {
    cv::Mat board;
    std::string action; // "cannot read directory" or "cannot read image"; empty when read
    std::string reason;
};

LoadedBoard loadBoard(const ImageArgument& input);
