#pragma once

// What a teacher takes from the library to make a reference data set that
// the classifier searches as it searches a board: the board stretched grey
// with the data set's colour weights, its search images, templates reduced as
// the search reduces them, the search's scale, and the library's loop over
// the machine's threads. pcb-teach and make-examples use these calls.

// The host's own min and max macros, if any, stay out of what follows and
// are back at the end.
#pragma push_macro("min")
#pragma push_macro("max")
#undef min
#undef max

#include <PCBClassifierExport.h>

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <functional>

// Targets are given in full-resolution pixels. The flow halves the board image
// once and every search runs on that half-size image, so the matcher's scale
// and the halving are this one factor.
inline constexpr std::int32_t searchScale = 2;

namespace pcb {

// A colour board stretched grey at full resolution, as templates are cut from
// it, and the conductor grey level the stretching found in it (before it put
// that level on its target level).
struct StretchedBoard {
    cv::Mat grey;
    int conductorGL = 0;
};

// The images every pass of a candidate searches: the board image reduced by
// searchScale, stretched grey with the candidate's colour weights, upright
// and turned by 180 degrees.
struct SearchImages {
    cv::Mat upright;
    cv::Mat rotated;
};

} // namespace pcb

// The 8-bit colour (BGR or BGRA) `board` stretched grey with `weights` (red,
// green, blue, offset) as the classifier stretches a board, at full
// resolution. The stretching rescales a copy of the weights; `weights` stay as
// given. Prints the stretching's progress lines (PCBProgressLines.h). Throws
// cv::Exception on an image the stretching cannot take.
PCBCLASSIFIER_EXPORT pcb::StretchedBoard stretchBoard(const cv::Mat& board, const std::array<float, 4>& weights);

// The search images of the 8-bit colour `board`, exactly as a classify call
// makes them with a data set whose colour weights are `weights`: the board
// halved, then stretched with a copy of the weights, then turned. Prints and
// throws as stretchBoard. A board narrower or lower than searchScale pixels
// has none: cv::Exception.
PCBCLASSIFIER_EXPORT pcb::SearchImages searchImages(const cv::Mat& board, const std::array<float, 4>& weights);

// A template at 1/factor of full resolution, by the one cv::resize call every
// search uses; factor 1 gives the template itself.
PCBCLASSIFIER_EXPORT cv::Mat reduceTemplate(const cv::Mat& templ, int factor);

// Runs body(i) for every i in [0, count), on the machine's threads (OpenMP's),
// in the one loop the library's own searches run in, with OpenCV's own threads
// kept to one meanwhile, and returns when all have run. Every call runs even when one throws; the first exception caught
// is then rethrown on the calling thread.
PCBCLASSIFIER_EXPORT void runOnThreads(int count, const std::function<void(int)>& body);

#pragma pop_macro("max")
#pragma pop_macro("min")
