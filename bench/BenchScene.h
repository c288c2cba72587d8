#pragma once

// The benchmark's board: a 20-megapixel colour camera image of a board that
// lies shifted from its nominal place, and four candidate products of which
// the first is the board's own. Everything is generated from fixed seeds.

#include <PCBOfflineDataRef.h>
#include <SyntheticBoards.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <string>
#include <vector>

namespace bench {

inline const cv::Size sceneSize{5472, 3648};
inline const cv::Point boardShift{45, -31};
constexpr int candidateCount = 4;

// A product's reference board: tracks and pads about twice as wide as the
// tests' boards.
inline cv::Mat referenceBoard(int product)
{
    return drawBoard(sceneSize, 3000, 2, 101 + product);
}

inline cv::Mat withSensorNoise(const cv::Mat& image)
{
    cv::Mat noise(image.size(), CV_16SC3);
    cv::RNG rng(7);
    rng.fill(noise, cv::RNG::NORMAL, 0, 6);
    cv::Mat noisy;
    cv::add(image, noise, noisy, cv::noArray(), CV_8UC3);
    return noisy;
}

// The camera image: the first product's board moved by boardShift, with
// sensor noise.
inline const cv::Mat& scene()
{
    static const cv::Mat image = [] {
        const cv::Mat board = referenceBoard(0);
        cv::Mat shifted(board.size(), board.type(), cv::Scalar(40, 70, 30));
        const cv::Rect from = cv::Rect(-boardShift, board.size()) & cv::Rect(cv::Point(), board.size());
        board(from).copyTo(shifted(from + boardShift));
        return withSensorNoise(shifted);
    }();
    return image;
}

// The first product's board turned by tiltDegrees (clockwise on screen) and
// scaled by tiltScale about the image centre, with the same noise: beyond
// the described search's reach, for the tolerant second look.
constexpr double tiltDegrees = 5.0;
constexpr double tiltScale = 1.02;

inline const cv::Mat& tiltedScene()
{
    static const cv::Mat image = [] {
        const cv::Mat board = referenceBoard(0);
        cv::Mat tilted;
        const cv::Point2f centre(sceneSize.width / 2.0f, sceneSize.height / 2.0f);
        cv::warpAffine(board, tilted, cv::getRotationMatrix2D(centre, -tiltDegrees, tiltScale), board.size(),
                       cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(40, 70, 30));
        return withSensorNoise(tilted);
    }();
    return image;
}

// One product's targets as plain data: cut from its reference board, 24 in
// all; mostly square pattern targets of 64 to 160 pixels, two strips and
// three secondary patterns, unique sizes of 400 to 3000 pixels.
struct ProductTargets {
    std::vector<pcb::Target> patterns, strips, secondaries;
};

inline ProductTargets productTargets(int product)
{
    const cv::Mat board = referenceBoard(product);
    cv::Mat grey;
    cv::cvtColor(board, grey, cv::COLOR_BGR2GRAY);
    cv::RNG rng(500 + product);
    const auto cut = [&](cv::Size size) {
        const cv::Point at(rng.uniform(200, sceneSize.width - 200 - size.width),
                           rng.uniform(200, sceneSize.height - 200 - size.height));
        const cv::Size unique(rng.uniform(400, 3001), rng.uniform(400, 3001));
        return pcb::Target{grey(cv::Rect(at, size)).clone(), at, unique};
    };
    ProductTargets targets;
    for (int i = 0; i < 19; ++i) {
        const int side = rng.uniform(64, 161);
        targets.patterns.push_back(cut({side, rng.uniform(64, 161)}));
    }
    for (int i = 0; i < 2; ++i)
        targets.strips.push_back(cut({rng.uniform(240, 400), rng.uniform(40, 64)}));
    for (int i = 0; i < 3; ++i) {
        const int side = rng.uniform(64, 161);
        targets.secondaries.push_back(cut({side, side}));
    }
    return targets;
}

inline const std::vector<ProductTargets>& allProductTargets()
{
    static const std::vector<ProductTargets> products = [] {
        std::vector<ProductTargets> all;
        for (int p = 0; p < candidateCount; ++p)
            all.push_back(productTargets(p));
        return all;
    }();
    return products;
}

// A fresh list of the four candidates, with the weights every list starts
// from (the stretching rescales them in place). Templates are shared, as
// the loader's reads are only ever read.
inline std::vector<PCBOfflineDataRef> freshDataSets()
{
    std::vector<PCBOfflineDataRef> list;
    for (int p = 0; p < candidateCount; ++p) {
        PCBOfflineDataRef handle = makeDataSet(1, "product-" + std::to_string(p));
        PCBOfflineData& data = *handle.dataObject;
        const ProductTargets& targets = allProductTargets()[p];
        data.classification.patternTargets = targets.patterns;
        data.classification.stripTargets = targets.strips;
        data.classification.secondaryPatternTargets = targets.secondaries;
        data.rgbWeights[0] = 0.30f;
        data.rgbWeights[1] = 0.59f;
        data.rgbWeights[2] = 0.11f;
        list.push_back(handle);
    }
    return list;
}

} // namespace bench
