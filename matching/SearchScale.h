#pragma once

#include <opencv2/core.hpp>

#include <cmath>
#include <cstdint>

// Targets are given in full-resolution pixels. The flow halves the board image
// once and every search runs on that half-size image, so the matcher's scale
// and the halving are this one factor.
constexpr std::int32_t searchScale = 2;

// The board image reduced by searchScale, as every candidate searches it.
cv::Mat makeSearchImage(const cv::Mat& board);

// The reduction rounds each side to the nearest whole pixel, halves to even:
// a board narrower or lower than searchScale pixels reduces to no pixels.
inline bool hasSearchImage(const cv::Mat& board)
{
    return board.cols >= searchScale && board.rows >= searchScale;
}

// A full-resolution position or length in pixels of an image `factor` times
// smaller: integer division, truncating toward zero.
inline int toReduced(int fullResolution, int factor)
{
    return fullResolution / factor;
}

inline cv::Rect toReduced(const cv::Rect& fullResolution, int factor)
{
    return {toReduced(fullResolution.x, factor), toReduced(fullResolution.y, factor),
            toReduced(fullResolution.width, factor), toReduced(fullResolution.height, factor)};
}

// A corner of an image `factor` times smaller, in full-resolution pixels.
inline cv::Point cornerAtFullResolution(const cv::Point& reduced, int factor)
{
    return {reduced.x * factor, reduced.y * factor};
}

// A rectangle of an image `factor` times smaller, in full-resolution pixels.
inline cv::Rect rectAtFullResolution(const cv::Rect& reduced, int factor)
{
    return {cornerAtFullResolution(reduced.tl(), factor), cv::Size(reduced.width * factor, reduced.height * factor)};
}

// The full-resolution pixel under the centre of pixel (x, y) of an image
// `factor` times smaller.
inline cv::Point centreAtFullResolution(int x, int y, int factor)
{
    return {static_cast<int>(std::floor((x + 0.5) * factor)), static_cast<int>(std::floor((y + 0.5) * factor))};
}

// The full-resolution image that `searchImage` was reduced from, as a rectangle.
inline cv::Rect fullResolutionBounds(const cv::Mat& searchImage, int scale)
{
    return {0, 0, scale * searchImage.cols, scale * searchImage.rows};
}
