#pragma once

// Small grey boards drawn for the target picker's tests: plain laminate with
// glyphs, scatters of bars and dots, rows of pads; two look-alike products.

#include "teach/TargetPicking.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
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

inline teach::TeachImages imagesOf(const cv::Mat& board)
{
    teach::TeachImages images;
    images.grey = board;
    cv::resize(board, images.search, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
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

// Two products that share most of their look (two layouts, or two
// revisions of one design): the same scatters in most places, and two of
// each product's own. The other product's board lies elsewhere in its frame
// and turned, as another camera run may have taken its golden.

// A scatter of bars and dots, unique for its seed.
struct Scatter {
    cv::Point centre;
    std::uint64_t seed;
};

// The look both products share, and what only the first has.
inline const std::vector<Scatter> sharedLook{{{150, 150}, 1}, {{450, 150}, 2}, {{750, 150}, 3}, {{150, 450}, 4}};
inline const std::vector<Scatter> ownLook{{{450, 450}, 5}, {{750, 450}, 6}};

inline cv::Mat boardWith(const std::vector<std::vector<Scatter>>& scatters, cv::Point shift = {})
{
    cv::Mat board = plainBoard({900, 600});
    for (const auto& list : scatters)
        for (const Scatter& scatter : list)
            drawScatter(board, scatter.centre + shift, 40, scatter.seed);
    return board;
}

// The other product: the shared look, lying 40 px further right and 30 px
// down, and two scatters of its own where the first has its own; turned by
// 180 degrees unless not `turned`.
inline cv::Mat otherProductsBoard(bool turned = true)
{
    const std::vector<Scatter> itsOwn{{{450, 450}, 7}, {{750, 450}, 8}};
    cv::Mat board = boardWith({sharedLook, itsOwn}, {40, 30});
    if (turned)
        cv::rotate(board, board, cv::ROTATE_180);
    return board;
}

// Whether the template takes in any of the scatters' bars and dots, or
// (`whole`) is centred on one within a quarter of its side.
inline bool onAny(const cv::Rect& rect, const std::vector<Scatter>& scatters, bool whole = false)
{
    const cv::Point centre = (rect.tl() + rect.br()) / 2;
    for (const Scatter& scatter : scatters) {
        const cv::Point off = centre - scatter.centre;
        if (whole ? std::max(std::abs(off.x), std::abs(off.y)) < side / 4
                  : !(rect & cv::Rect(scatter.centre - cv::Point(50, 50), cv::Size(100, 100))).empty())
            return true;
    }
    return false;
}

} // namespace teach_test_boards
