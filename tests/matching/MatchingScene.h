#pragma once

#include <OffsetRegistrator.h>
#include <TargetMatcher.h>

#include <opencv2/core.hpp>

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

inline pcb::Target makeTarget(const cv::Mat& image, cv::Point location, cv::Size uniqueSize)
{
    return pcb::Target{image, location, uniqueSize};
}

// Reference and image coordinates coincide; while nothing is matched the
// margin is `baseMargin` plus `marginGrowth` per pixel of distance from `origin`.
inline OffsetRegistrator alignedRegistrator(float baseMargin, float marginGrowth = 0.0f,
                                            cv::Point2f origin = {0.0f, 0.0f})
{
    OffsetRegistratorSettings settings;
    settings.referencePixelSize = 1.0f;
    settings.pixelSize = {1.0f, 1.0f};
    settings.referenceOrigin = origin;
    settings.imageOrigin = origin;
    settings.baseMargin = {baseMargin, baseMargin};
    settings.marginGrowth = {marginGrowth, marginGrowth};
    return OffsetRegistrator(settings);
}

// One target searched on its own: its match with the window the selection
// would have set (full-resolution pixels), and what a search writes back.
struct OneTargetSearch {
    OneTargetSearch(const cv::Mat& templ, TargetType type, const cv::Rect& searchRect)
        : target(makeTarget(templ, {0, 0}, {400, 400})), match(makeTargetMatch(target, type))
    {
        match.searchRect = searchRect;
    }
    // The match points at `target`.
    OneTargetSearch(const OneTargetSearch&) = delete;
    OneTargetSearch& operator=(const OneTargetSearch&) = delete;

    pcb::Target target;
    TargetMatch match;
    cv::Point point;
    double score = 0.0;
    cv::Mat response;
};
