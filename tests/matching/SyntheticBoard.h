#pragma once

#include <OffsetRegistrator.h>
#include <TargetMatcher.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>

// Uniform grey noise: every placement of a template cut from it is distinct,
// so normalised correlation has one clear peak.
inline cv::Mat noiseImage(cv::Size size, int seed)
{
    cv::Mat image(size, CV_8UC1);
    cv::RNG rng(static_cast<std::uint64_t>(seed));
    rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    return image;
}

inline Target makeTarget(const cv::Mat& image, cv::Point location, cv::Size uniqueSize)
{
    return Target{image, location, uniqueSize};
}

// The search image the flow hands over: the board at half size.
inline cv::Mat halfSize(const cv::Mat& board)
{
    cv::Mat half;
    cv::resize(board, half, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
    return half;
}

// Reference and image coordinates coincide; while nothing is matched the
// margin is `baseMargin` plus `marginGrowth` per pixel of distance from `origin`.
inline OffsetRegistrator alignedRegistrator(float baseMargin, float marginGrowth = 0.0f,
                                            cv::Point2f origin = {0.0f, 0.0f})
{
    return OffsetRegistrator(1.0f, 1.0f, 1.0f, origin.x, origin.y, origin.x, origin.y, baseMargin, baseMargin,
                             marginGrowth, marginGrowth, {}, Affine(1, 0, 0, 0, 1, 0));
}

// The matcher as the flow sets it up for half-size images.
inline TargetMatcher halfSizeMatcher()
{
    TargetMatcher matcher;
    matcher.scale = 2;
    matcher.levels = {2};
    return matcher;
}
