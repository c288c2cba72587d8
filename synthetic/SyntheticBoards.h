#pragma once

// In-memory reference data and synthetic boards for the tests and benchmarks.

#include <PCBOfflineDataRef.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A handle with an in-memory data object: identity weights (one third each),
// the reference origin at the image origin, pixel sizes 1:1.
inline PCBOfflineDataRef makeDataSet(int kind, const std::string& primaryId, int status = 1)
{
    PCBOfflineDataRef handle;
    handle.kind = kind;
    handle.primaryId = primaryId;
    handle.secondaryId = primaryId + "-rev";
    handle.status = status;
    handle.dataObject = std::make_shared<PCBOfflineData>();
    auto& data = *handle.dataObject;
    data.calibrationJson = {{"pixelSize", {1.0, 1.0}}};
    data.classification.referencePixelSize = 1.0f;
    data.rgbWeights[0] = data.rgbWeights[1] = data.rgbWeights[2] = 1.0f / 3.0f;
    return handle;
}

inline PCBOfflineDataRef withoutData(int kind)
{
    PCBOfflineDataRef handle;
    handle.kind = kind;
    handle.primaryId = "none";
    return handle;
}

// A board of bright copper tracks and pads on a dark substrate, in colour;
// `featureScale` sizes the tracks and pads for the board's resolution.
inline cv::Mat drawBoard(cv::Size size, int shapes, int featureScale, std::uint64_t seed)
{
    cv::Mat board(size, CV_8UC3, cv::Scalar(40, 70, 30));
    cv::RNG rng(seed);
    const int reach = 60 * featureScale;
    for (int i = 0; i < shapes; ++i) {
        const cv::Point a(rng.uniform(0, size.width), rng.uniform(0, size.height));
        const cv::Point b = a + cv::Point(rng.uniform(-reach, reach), rng.uniform(-reach, reach));
        if (i % 3 == 0)
            cv::circle(board, a, rng.uniform(4, 14) * featureScale, cv::Scalar(190, 210, 220), -1);
        else
            cv::line(board, a, b, cv::Scalar(200, 220, 230), rng.uniform(2, 6) * featureScale);
    }
    return board;
}

// A data set whose pattern targets are cut from the board's grey image at
// `locations`.
inline PCBOfflineDataRef boardDataSet(const cv::Mat& board, const std::string& primaryId,
                                      const std::vector<cv::Point>& locations, cv::Size templateSize,
                                      cv::Size uniqueSize, int status = 1)
{
    PCBOfflineDataRef handle = makeDataSet(1, primaryId, status);
    cv::Mat grey;
    cv::cvtColor(board, grey, cv::COLOR_BGR2GRAY);
    for (const cv::Point& at : locations)
        handle.dataObject->classification.patternTargets.push_back(
            {grey(cv::Rect(at, templateSize)).clone(), at, uniqueSize});
    return handle;
}
