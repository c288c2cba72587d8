#include "TeachTestBoards.h"
#include "teach/GoldenRegistration.h"
#include "teach/TargetPicking.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace teach_test_boards;

// A board with unique structure all over: a scatter in every cell of a grid,
// the seeds counted up from `seed`.
cv::Mat scatteredBoard(cv::Size size, std::uint64_t seed = 11)
{
    cv::Mat board = plainBoard(size);
    for (int y = 130; y < size.height - 100; y += 150)
        for (int x = 130; x < size.width - 100; x += 150)
            drawScatter(board, {x, y}, 40, seed++);
    return board;
}

// The board as another physical board lies: its frame's centre moved by
// `shift`, turned clockwise on screen by `degrees` and scaled about it.
cv::Mat laid(const cv::Mat& board, cv::Point2d shift, double degrees, double scale = 1.0)
{
    const cv::Point2f centre((board.cols - 1) / 2.0f, (board.rows - 1) / 2.0f);
    cv::Mat move = cv::getRotationMatrix2D(centre, -degrees, scale);
    move.at<double>(0, 2) += shift.x;
    move.at<double>(1, 2) += shift.y;
    cv::Mat moved;
    cv::warpAffine(board, moved, move, board.size(), cv::INTER_CUBIC, cv::BORDER_REPLICATE);
    return moved;
}

std::vector<cv::Rect> rectsOf(const std::vector<teach::Measurement>& measured)
{
    std::vector<cv::Rect> rects;
    for (const auto& m : measured)
        rects.push_back(m.rect);
    return rects;
}

// Odd corners and sizes too: the search halves the golden, and a half-size
// template clear of the region must leave its full-size one clear of it.
TEST(GoldensPicking, NoCandidateOverlapsAnExcludedRegion)
{
    cv::Mat board = plainBoard({900, 600});
    drawGlyph(board, {200, 200}, "K7");
    drawGlyph(board, {650, 400}, "Q4");
    drawScatter(board, {650, 160}, 40, 3);
    const struct {
        const char* name;
        std::vector<cv::Rect> excluded;
    } cases[] = {
        {"even", {{160, 160, 80, 80}}},
        {"odd", {{163, 157, 75, 83}}},
        {"two", {{163, 157, 75, 83}, {611, 121, 77, 79}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        teach::PickingSettings settings = fixedSide();
        settings.excluded = c.excluded;
        const teach::PickedTargets picked = teach::pickTargets(imagesOf(board), wholeBoard(board), settings);
        ASSERT_FALSE(picked.measured.empty());
        for (const cv::Rect& rect : rectsOf(picked.measured))
            for (const cv::Rect& region : c.excluded)
                EXPECT_TRUE((rect & region).empty()) << rect << " overlaps " << region;
        EXPECT_TRUE(covers(picked.patterns, {650, 400})) << "the glyph outside every region is still taken";
    }
}

struct Lay {
    const char* name;
    cv::Point2d shift;
    double degrees;
};

class GoldenRegistrationTest : public ::testing::TestWithParam<Lay> {};

TEST_P(GoldenRegistrationTest, FindsWhereAnotherBoardLies)
{
    const cv::Mat first = scatteredBoard({1000, 800});
    const teach::TeachImages images = imagesOf(first);
    const teach::PickedTargets picked = teach::pickTargets(images, wholeBoard(first), fixedSide());
    ASSERT_GE(picked.patterns.size(), 6u);

    const Lay& lay = GetParam();
    const cv::Mat other = laid(first, lay.shift, lay.degrees);
    const teach::Registration r = teach::registerGolden(images, imagesOf(other), rectsOf(picked.patterns));
    ASSERT_EQ(r.problem, "");
    EXPECT_EQ(r.found, r.anchors);
    EXPECT_EQ(r.agreeing, r.found);
    EXPECT_NEAR(r.shift.x, lay.shift.x, 0.5);
    EXPECT_NEAR(r.shift.y, lay.shift.y, 0.5);
    EXPECT_NEAR(r.turnDegrees, lay.degrees, 0.05);
    EXPECT_NEAR(r.scale, 1.0, 0.002);

    // Moved back onto the first's frame, every target lies where it lies on
    // the first.
    const teach::TeachImages back = imagesOf(teach::onFirstFrame(other, r));
    for (const auto& m : picked.patterns) {
        SCOPED_TRACE(m.rect);
        const teach::Measurement there =
            teach::measureCandidate(images, back, wholeBoard(first).rect, m.rect, fixedSide());
        EXPECT_GT(there.peak, 0.9);
    }
}

INSTANTIATE_TEST_SUITE_P(Lays, GoldenRegistrationTest,
                         ::testing::Values(Lay{"AsTheFirst", {0, 0}, 0.0}, Lay{"ShiftedAndTurned", {23.5, -17.25}, 0.4},
                                           Lay{"FartherTurnedTheOtherWay", {-41, 38.5}, -0.8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GoldenRegistration, SaysWhyABoardCannotBeRegistered)
{
    const cv::Mat first = scatteredBoard({1000, 800});
    const teach::TeachImages images = imagesOf(first);
    const teach::PickedTargets picked = teach::pickTargets(images, wholeBoard(first), fixedSide());
    ASSERT_GE(picked.patterns.size(), 6u);
    cv::Mat turned;
    cv::rotate(first, turned, cv::ROTATE_180);
    const struct {
        const char* name;
        cv::Mat other;
        const char* problem; // a part of it
    } cases[] = {
        {"turned by 180 degrees", turned, "targets found"},
        {"another board", scatteredBoard({1000, 800}, 500), "targets found"},
        {"another camera", laid(first, {0, 0}, 0.0, 1.05), "it shows the board at 1.05 times the first's size"},
        {"turned by 3.5 degrees", laid(first, {10, 0}, 3.5), "it lies turned by "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const teach::Registration r = teach::registerGolden(images, imagesOf(c.other), rectsOf(picked.patterns));
        EXPECT_NE(r.problem.find(c.problem), std::string::npos) << r.problem;
    }
}

// A place that differs on the second board (a label printed per board) is
// refused, as the second board does not show it; the places both boards
// share are kept, with both scores.
TEST(GoldensPicking, RefusesAPlaceThatDiffersOnAnotherGolden)
{
    cv::Mat first = plainBoard({900, 600});
    drawScatter(first, {200, 160}, 40, 3);
    drawScatter(first, {700, 420}, 40, 4);
    cv::Mat second = first.clone();
    drawScatter(first, {650, 170}, 40, 5);
    drawScatter(second, {650, 170}, 40, 6);
    const teach::TeachImages images = imagesOf(first);
    teach::PickedTargets picked = teach::measureCandidates(images, wholeBoard(first), fixedSide());
    teach::measureOnAnotherGolden(images, imagesOf(second), wholeBoard(first).rect, fixedSide(), 2, picked.measured);
    teach::pick(picked, wholeBoard(first).rect, fixedSide());

    EXPECT_FALSE(covers(picked.patterns, {650, 170}));
    EXPECT_TRUE(covers(picked.patterns, {200, 160}));
    EXPECT_TRUE(covers(picked.patterns, {700, 420}));
    for (const auto& m : picked.patterns) {
        SCOPED_TRACE(m.rect);
        ASSERT_EQ(m.onGoldens.size(), 2u);
        EXPECT_GT(m.onGoldens[1].peak, 0.95);
        EXPECT_EQ(m.margin, std::min(m.onGoldens[0].margin, m.onGoldens[1].margin));
    }
    bool refusedOnTheGlyph = false;
    for (const auto& m : picked.measured)
        if (m.rect.contains({650, 170}) && m.refused)
            refusedOnTheGlyph = refusedOnTheGlyph || m.why == "matches below the acceptance score on golden 2";
    EXPECT_TRUE(refusedOnTheGlyph) << "no candidate on the differing place refused for the second golden";
}

// The measurement over the rest of the board holds what holds on every
// golden as the first one does: a place reached there that differs on the
// second board is refused, one both share is taken.
TEST(GoldensPicking, ContinuesWithPlacesThatHoldOnEveryGolden)
{
    cv::Mat first = plainBoard({1000, 500});
    drawGlyph(first, {200, 250}, "K7");
    drawScatter(first, {500, 250}, 36, 5);
    cv::Mat second = first.clone();
    drawScatter(first, {800, 250}, 36, 7);
    drawScatter(second, {800, 250}, 36, 8);
    const teach::TeachImages images = imagesOf(first);
    const teach::TeachImages onSecond = imagesOf(second);
    const teach::BoardRegion board = wholeBoard(first);
    teach::PickingSettings settings = fixedSide();
    settings.patternTargets = 3;
    teach::PickedTargets picked;
    picked.patterns = {teach::measureCandidate(images, board.rect, templateAround({200, 250}), settings)};
    picked.unmeasured = {templateAround({800, 250}), templateAround({500, 250})};

    teach::continueOverRemainingArea(picked, images, board, settings, [&](std::vector<teach::Measurement>& batch) {
        teach::measureOnAnotherGolden(images, onSecond, board.rect, settings, 2, batch);
    });
    EXPECT_EQ(picked.continuation.measured, 2);
    EXPECT_FALSE(picked.continuation.reached);
    EXPECT_TRUE(covers(picked.patterns, {500, 250}));
    EXPECT_FALSE(covers(picked.patterns, {800, 250}));
}

} // namespace
