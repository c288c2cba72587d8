#pragma once

// Small grey boards drawn for the target picker's tests: plain laminate with
// glyphs, scatters of bars and dots, rows of pads.

#include "teach/TargetPicking.h"

#include <PCBTeaching.h>

#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace teach_test_boards {

constexpr int side = 96;
inline const cv::Scalar laminate(60);
inline const cv::Scalar copper(230);

// A plain board with a little sensor noise, so that no area is flat.
inline cv::Mat plainBoard(cv::Size size)
{
    cv::Mat board(size, CV_8U, laminate);
    cv::Mat noise(size, CV_8U);
    cv::RNG(7).fill(noise, cv::RNG::NORMAL, 0.0, 2.0);
    board += noise;
    return board;
}

// A glyph with corners and a ring: unique unless drawn twice.
inline void drawGlyph(cv::Mat& board, cv::Point centre, const std::string& text)
{
    cv::circle(board, centre, 30, copper, 4, cv::LINE_AA);
    cv::putText(board, text, centre + cv::Point(-18, 12), cv::FONT_HERSHEY_SIMPLEX, 1.0, copper, 3, cv::LINE_AA);
    cv::rectangle(board, cv::Rect(centre + cv::Point(20, -34), cv::Size(14, 10)), copper, cv::FILLED);
}

// Random bars and dots within `radius` of `centre`, different for every seed.
inline void drawScatter(cv::Mat& board, cv::Point centre, int radius, std::uint64_t seed)
{
    cv::RNG rng(seed);
    for (int i = 0; i < 6; ++i) {
        const cv::Point a = centre + cv::Point(rng.uniform(-radius, radius), rng.uniform(-radius, radius));
        const cv::Point b = centre + cv::Point(rng.uniform(-radius, radius), rng.uniform(-radius, radius));
        cv::line(board, a, b, copper, rng.uniform(3, 7), cv::LINE_AA);
        cv::circle(board, b, rng.uniform(4, 9), copper, cv::FILLED, cv::LINE_AA);
    }
}

// A row of identical pads, as along a connector.
inline void drawPadRow(cv::Mat& board, cv::Point from, int count, int pitch)
{
    for (int i = 0; i < count; ++i)
        cv::rectangle(board, cv::Rect(from + cv::Point(i * pitch, 0), cv::Size(pitch / 2, 30)), copper, cv::FILLED);
}

// The teacher's images of a board drawn grey, as the stretching leaves a
// board: reduced by the library's reduction, as a board's search image is,
// and turned; without the stretching, whose factor would differ from board
// to board.
inline teach::TeachImages imagesOf(const cv::Mat& board)
{
    teach::TeachImages images;
    images.grey = board;
    images.search = reduceTemplate(board, searchScale);
    cv::rotate(images.search, images.turnedSearch, cv::ROTATE_180);
    return images;
}

inline teach::BoardRegion wholeBoard(const cv::Mat& board)
{
    return {cv::Mat(board.size(), CV_8U, cv::Scalar(255)), cv::Rect(cv::Point(), board.size())};
}

inline teach::PickingSettings fixedSide()
{
    teach::PickingSettings settings;
    settings.templateSide = side;
    return settings;
}

inline cv::Rect templateAround(cv::Point centre)
{
    return {(centre.x - side / 2) / 2 * 2, (centre.y - side / 2) / 2 * 2, side, side};
}

inline bool covers(const std::vector<teach::Measurement>& picked, cv::Point point)
{
    for (const auto& m : picked)
        if (m.rect.contains(point))
            return true;
    return false;
}

} // namespace teach_test_boards
