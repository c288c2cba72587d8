#include "TeachTestBoards.h"
#include "teach/TargetPicking.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using teach::Measurement;
using teach::PickingSettings;

using namespace teach_test_boards;

TEST(TargetPicking, TakesAUniquePatternAndRefusesARepeatedOne)
{
    cv::Mat board = plainBoard({900, 600});
    drawGlyph(board, {200, 200}, "K7");
    drawPadRow(board, {400, 420}, 12, 36);
    const teach::PickedTargets picked = teach::pickTargets(imagesOf(board), wholeBoard(board), fixedSide());

    ASSERT_FALSE(picked.patterns.empty());
    EXPECT_TRUE(covers(picked.patterns, {200, 200}));
    // Where the row ends a template may tell one end from the other; along
    // its middle every placement looks like the next.
    const cv::Rect rowMiddle(470, 370, 290, 130);
    for (const auto& m : picked.patterns) {
        SCOPED_TRACE(m.rect);
        EXPECT_FALSE(rowMiddle.contains((m.rect.tl() + m.rect.br()) / 2)) << "a target on the pad row";
    }
    bool refusedOnRow = false;
    for (const auto& m : picked.measured)
        refusedOnRow = refusedOnRow || (m.refused && !(m.rect & cv::Rect(440, 420, 8 * 36, 30)).empty());
    EXPECT_TRUE(refusedOnRow) << "the pad row was never measured and refused";
}

TEST(TargetPicking, UniqueSizeReachesToTheFrameWithoutARepeat)
{
    cv::Mat board = plainBoard({900, 600});
    drawGlyph(board, {300, 250}, "K7");
    const cv::Rect rect = templateAround({300, 250});
    const Measurement m = teach::measureCandidate(imagesOf(board), cv::Rect(0, 0, 900, 600), rect, fixedSide());
    ASSERT_FALSE(m.refused) << m.why;
    EXPECT_EQ(m.nearestRepeat, -1);
    EXPECT_GT(m.peak, 0.95);
    EXPECT_GT(m.margin, 0.3);
    // Wherever the board lies in the frame, the neighbourhood holds no
    // rival: it reaches over the whole frame on either side.
    EXPECT_EQ(m.uniqueSize.width, side + 2 * 900);
    EXPECT_EQ(m.uniqueSize.height, side + 2 * 600);
}

TEST(TargetPicking, UniqueSizeGrowsWhenTheNearestRepeatMovesAway)
{
    int previousWidth = 0;
    for (const int distance : {200, 300, 420}) {
        SCOPED_TRACE(distance);
        cv::Mat board = plainBoard({1000, 400});
        drawGlyph(board, {150, 200}, "K7");
        drawGlyph(board, {150 + distance, 200}, "K7");
        const Measurement m = teach::measureCandidate(imagesOf(board), cv::Rect(0, 0, 1000, 400),
                                                      templateAround({150, 200}), fixedSide());
        ASSERT_FALSE(m.refused) << m.why;
        EXPECT_NEAR(m.nearestRepeat, distance, 2);
        EXPECT_NEAR(m.uniqueSize.width, side + 2 * distance, 6);
        EXPECT_GT(m.uniqueSize.width, previousWidth);
        // The repeat lies beside it: the height still reaches over the frame.
        EXPECT_EQ(m.uniqueSize.height, side + 2 * 400);
        EXPECT_LT(m.margin, 0.1) << "a twin correlates as well as the pattern itself";
        previousWidth = m.uniqueSize.width;
    }
}

TEST(TargetPicking, RefusesARepeatAtShortRange)
{
    cv::Mat board = plainBoard({800, 400});
    drawGlyph(board, {150, 200}, "K7");
    drawGlyph(board, {250, 200}, "K7");
    const Measurement m =
        teach::measureCandidate(imagesOf(board), cv::Rect(0, 0, 800, 400), templateAround({150, 200}), fixedSide());
    EXPECT_TRUE(m.refused);
    EXPECT_EQ(m.why, "repeats at short range");
}

TEST(TargetPicking, RefusesAPatternThatMatchesTheTurnedBoard)
{
    // Drawn point-symmetric about the board's centre: turned by 180 degrees
    // the board shows the same glyph at the same place, near enough to fool
    // the turned pass.
    cv::Mat board = plainBoard({600, 400});
    drawGlyph(board, {250, 200}, "K7");
    cv::Mat turned;
    cv::rotate(board(cv::Rect(200, 150, 100, 100)), turned, cv::ROTATE_180);
    turned.copyTo(board(cv::Rect(300, 150, 100, 100)));
    const Measurement m =
        teach::measureCandidate(imagesOf(board), cv::Rect(0, 0, 600, 400), templateAround({250, 200}), fixedSide());
    EXPECT_TRUE(m.refused);
    EXPECT_GT(m.turnedSidelobe, teach::acceptScore);
}

TEST(TargetPicking, DoesNotTakeAPatternCutByTheImageEdge)
{
    cv::Mat board = plainBoard({700, 500});
    drawGlyph(board, {350, 250}, "K7");
    // Only its right part lies inside the image.
    cv::circle(board, {-10, 250}, 30, copper, 4, cv::LINE_AA);
    cv::rectangle(board, cv::Rect(0, 230, 12, 14), copper, cv::FILLED);
    const teach::PickedTargets picked = teach::pickTargets(imagesOf(board), wholeBoard(board), fixedSide());
    EXPECT_TRUE(covers(picked.patterns, {350, 250}));
    for (const auto& m : picked.patterns) {
        SCOPED_TRACE(m.rect);
        EXPECT_GE(m.rect.x, 24) << "a target reaching the cut pattern";
    }
}

TEST(TargetPicking, DoesNotPickAPatternWhoseTwinLiesFarAway)
{
    // Too far apart to be a short-range repeat, but the twin correlates as
    // well as the pattern itself: a blurred or noisy board may show either.
    cv::Mat board = plainBoard({1400, 500});
    drawGlyph(board, {150, 250}, "K7");
    drawGlyph(board, {1250, 250}, "K7");
    drawScatter(board, {700, 250}, 40, 3);
    const teach::PickedTargets picked = teach::pickTargets(imagesOf(board), wholeBoard(board), fixedSide());
    EXPECT_TRUE(covers(picked.patterns, {700, 250}));
    EXPECT_FALSE(covers(picked.patterns, {150, 250}));
    EXPECT_FALSE(covers(picked.patterns, {1250, 250}));
    for (const auto& m : picked.patterns)
        EXPECT_GE(m.margin, PickingSettings().minMargin) << m.rect;
}

TEST(TargetPicking, MeasuresLargerTemplatesOnLargerBoards)
{
    const struct {
        cv::Size board;
        std::vector<int> sides;
    } cases[] = {
        {{200, 200}, {64, 96}},         // twice the smallest side would cover more than half the board
        {{336, 806}, {64, 96, 128}},    // a small board: sides from the smallest allowed
        {{973, 845}, {112, 176, 224}},  // an eighth of the shorter side, rounded to 16
        {{6264, 2149}, {160, 240, 320}},  // the largest base side
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.board);
        EXPECT_EQ(teach::templateSidesFor(cv::Rect(cv::Point(400, 400), c.board)), c.sides);
    }
}

TEST(TargetPicking, TellsARepeatedCellByALargerTemplate)
{
    // Five identical cells; only the middle one has marks beside it, beyond
    // the smallest template's reach from the cell's centre.
    cv::Mat board = plainBoard({1200, 800});
    for (int i = 0; i < 5; ++i)
        drawGlyph(board, {160 + 220 * i, 400}, "K7");
    const cv::Point middle(600, 400);
    drawScatter(board, middle + cv::Point(68, 68), 24, 5);
    drawScatter(board, middle + cv::Point(-68, 68), 24, 6);
    const teach::TeachImages images = imagesOf(board);
    const cv::Rect frame(0, 0, 1200, 800);
    const auto around = [&](int side) { return cv::Rect(middle.x - side / 2, middle.y - side / 2, side, side); };

    const Measurement small = teach::measureCandidate(images, frame, around(96), PickingSettings());
    EXPECT_TRUE(small.refused || small.margin < PickingSettings().minMargin) << "the cell alone repeats";
    const Measurement large = teach::measureCandidate(images, frame, around(192), PickingSettings());
    EXPECT_FALSE(large.refused) << large.why;
    EXPECT_GE(large.margin, PickingSettings().minMargin);

    PickingSettings settings;
    settings.patternTargets = 4;
    settings.secondaryTargets = 0;
    const teach::PickedTargets picked = teach::pickTargets(images, wholeBoard(board), settings);
    EXPECT_EQ(picked.templateSides, (std::vector<int>{96, 144, 192}));
    for (const int i : {0, 1, 3, 4}) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(covers(picked.patterns, {160 + 220 * i, 400})) << "a target on a plain cell";
    }
}

TEST(TargetPicking, FindsTheBoardOnItsBackground)
{
    cv::Mat golden(400, 600, CV_8UC3, cv::Scalar(5, 5, 5));
    golden(cv::Rect(100, 80, 350, 250)).setTo(cv::Scalar(40, 120, 30));
    // A drill hole shows the background but belongs to the board.
    cv::circle(golden, {200, 150}, 10, cv::Scalar(5, 5, 5), cv::FILLED);
    const teach::BoardRegion board = teach::findBoard(golden);
    EXPECT_LE(std::abs(board.rect.x - 100) + std::abs(board.rect.y - 80), 4);
    EXPECT_NEAR(board.rect.width, 350, 4);
    EXPECT_NEAR(board.rect.height, 250, 4);
    EXPECT_EQ(board.mask.at<uchar>(150, 200), 255);
    EXPECT_EQ(board.mask.at<uchar>(20, 20), 0);

    const cv::Mat filling(300, 300, CV_8UC3, cv::Scalar(40, 120, 30));
    EXPECT_EQ(teach::findBoard(filling).rect, cv::Rect(0, 0, 300, 300)) << "a board that fills the frame";
}

// A colour counts as the background while every channel lies within 29 grey
// levels of the border's: a shadow beside the board within that reach is
// background, one just beyond it belongs to the board.
TEST(TargetPicking, BackgroundReachesTwentyNineGreyLevels)
{
    for (const auto& [shade, boardLeft] : {std::pair{34, 100}, std::pair{35, 0}}) {
        SCOPED_TRACE(shade);
        cv::Mat golden(400, 600, CV_8UC3, cv::Scalar(5, 5, 5));
        golden(cv::Rect(100, 80, 350, 250)).setTo(cv::Scalar(40, 120, 30));
        golden(cv::Rect(0, 80, 100, 250)).setTo(cv::Scalar::all(shade));
        EXPECT_NEAR(teach::findBoard(golden).rect.x, boardLeft, 4);
    }
}

TEST(TargetPicking, KeepsToAFairShareOfEachRegion)
{
    // Many unique patterns in one corner: no more than the corner's share is
    // taken. They keep a template's width from the next region, which a
    // template holding the edge of one of them would belong to.
    cv::Mat board = plainBoard({1200, 1200});
    std::uint64_t seed = 1;
    for (int y = 60; y < 300; y += 120)
        for (int x = 60; x < 300; x += 120)
            drawScatter(board, {x, y}, 40, seed++);
    PickingSettings settings = fixedSide();
    settings.patternTargets = 6;
    settings.secondaryTargets = 0;
    const teach::PickedTargets picked = teach::pickTargets(imagesOf(board), wholeBoard(board), settings);
    // Nine regions; twice an even share of six targets is two.
    EXPECT_EQ(picked.patterns.size(), 2u);
}

} // namespace

// Thin grey text centred on `centre`, a plain place fainter than copper;
// returns the text's box.
cv::Rect drawLabel(cv::Mat& board, cv::Point centre, const std::string& text)
{
    const cv::Size size = cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, 1.0, 2, nullptr);
    const cv::Point origin = centre + cv::Point(-size.width / 2, size.height / 2);
    cv::putText(board, text, origin, cv::FONT_HERSHEY_SIMPLEX, 1.0, cv::Scalar(120), 2, cv::LINE_AA);
    return {origin - cv::Point(0, size.height), size};
}

// A target shows a label when it holds a third of its text or more.
bool showsLabel(const std::vector<Measurement>& picked, const cv::Rect& box)
{
    for (const auto& m : picked)
        if (3 * (m.rect & box).area() >= box.area())
            return true;
    return false;
}

// A board whose strongest structure is an array of pads, which repeats
// everywhere, and whose unique places are plain labels, fainter than any
// pad: when the array holds more candidates than the first measurement
// takes, the labels are reached only by measuring on over the rest of the
// board.
TEST(TargetPicking, ContinuesOverTheRestOfTheBoardToItsPlainUniquePlaces)
{
    const cv::Point labelsAt[] = {{740, 110}, {880, 240}, {740, 370}, {880, 500}};
    const std::string labels[] = {"USB1", "KX", "STATUS", "DP"};
    const struct {
        const char* name;
        int arrayWidth;
        int labels;
        bool continued;
        bool reached;
    } cases[] = {
        {"the labels give the targets needed", 560, 4, true, true},
        {"two labels: the board offers no more unique places", 560, 2, true, false},
        {"a small array: the strongest candidates give enough", 240, 4, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat board = plainBoard({1000, 600});
        for (int y = 40; y + 12 <= 560; y += 24)
            for (int x = 40; x + 12 <= 40 + c.arrayWidth; x += 24)
                cv::rectangle(board, cv::Rect(x, y, 12, 12), copper, cv::FILLED);
        std::vector<cv::Rect> boxes;
        for (int i = 0; i < c.labels; ++i)
            boxes.push_back(drawLabel(board, labelsAt[i], labels[i]));
        const teach::PickedTargets picked = teach::pickTargets(imagesOf(board), wholeBoard(board), fixedSide());

        EXPECT_EQ(picked.continuation.ran, c.continued);
        EXPECT_EQ(picked.continuation.reached, c.reached);
        ASSERT_EQ(picked.patterns.size(), static_cast<std::size_t>(c.labels));
        for (int i = 0; i < c.labels; ++i)
            EXPECT_TRUE(showsLabel(picked.patterns, boxes[static_cast<std::size_t>(i)])) << labels[i];
        if (c.continued) {
            EXPECT_EQ(picked.continuation.patternsBefore, 0) << "a label was among the strongest candidates";
        }
    }
}

// The continuation adds a place only when it holds its own peak out of focus
// as well as the weakest target picked: thin print fades sooner than a
// strong glyph, and missed where the glyph is found it would lower the share
// of targets found.
TEST(TargetPicking, ContinuesOnlyWithPlacesThatHoldOutOfFocus)
{
    const struct {
        const char* name;
        bool thinPrint;
        bool added;
    } cases[] = {{"a scatter of bars and dots", false, true}, {"thin print", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat board = plainBoard({1000, 500});
        drawGlyph(board, {200, 250}, "K7");
        const cv::Point place(700, 250);
        if (c.thinPrint)
            cv::putText(board, "R12 C7", place + cv::Point(-45, 5), cv::FONT_HERSHEY_PLAIN, 1.2, copper, 1, cv::LINE_8);
        else
            drawScatter(board, place, 36, 5);
        const teach::TeachImages images = imagesOf(board);
        PickingSettings settings = fixedSide();
        settings.patternTargets = 2;
        teach::PickedTargets picked;
        picked.patterns = {teach::measureCandidate(images, cv::Rect(0, 0, 1000, 500), templateAround({200, 250}), settings)};
        picked.unmeasured = {templateAround(place)};

        teach::continueOverRemainingArea(picked, images, wholeBoard(board), settings);
        ASSERT_EQ(picked.measured.size(), 1u);
        EXPECT_TRUE(teach::eligible(picked.measured[0], settings)) << picked.measured[0].why;
        EXPECT_EQ(picked.continuation.reached, c.added);
        EXPECT_EQ(covers(picked.patterns, place), c.added);
    }
}
