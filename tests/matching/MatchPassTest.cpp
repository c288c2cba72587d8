#include "MatchingScene.h"

#include <SearchScale.h>

#include <TestSupport.h>

#include <cmath>
#include <limits>

namespace {

const cv::Rect bounds(0, 0, 400, 300);

struct WindowCase {
    const char* name;
    TargetType type;
    cv::Point location;
    cv::Size uniqueSize;
    float margin;
    cv::Rect searchRect;
    double uniqueRatio;
    double insideRatio;
};

// 20 x 20 templates; windows are the template plus the margin on each side,
// then 8 pixels of padding.
const WindowCase windowCases[] = {
    {"pattern takes the smaller ratio", Pattern, {100, 100}, {90, 60}, 10.0f, {82, 82, 56, 56}, 1.0, 1.0},
    {"strip takes the width ratio", Strip, {100, 100}, {90, 60}, 10.0f, {82, 82, 56, 56}, 1.75, 1.0},
    {"window shrinks about its centre", Pattern, {100, 100}, {50, 36}, 10.0f, {85, 90, 49, 40}, 0.4, 1.0},
    {"halves round away from zero", Pattern, {0, 101}, {200, 200}, 10.5f, {-19, 83, 57, 57}, 179.0 / 41.0,
     30.0 / 41.0},
};

// Locations, sizes and margins at the ends of their types: every window
// coordinate saturates to the int32 range instead of wrapping.
TEST(SelectTargets, ExtremeValuesSaturateTheWindow)
{
    constexpr std::int32_t most = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t least = std::numeric_limits<std::int32_t>::min();
    constexpr float infinite = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        cv::Point location;
        cv::Size uniqueSize;
        float margin;
        cv::Rect searchRect;
        double uniqueRatio;
    } cases[] = {
        // The location as float is 2^31, which rounds beyond the range.
        {"location at the int32 maximum", {most, 100}, {most, most}, 10.0f, {most - 8, 82, 56, 56},
         (most - 20.0) / 40.0},
        {"location at the int32 minimum", {least, least}, {90, 60}, 10.0f, {least, least, 56, 56}, 1.0},
        // An infinite margin (a pixel size of 0) spans the whole range; the
        // unique size then shrinks it about the centre of that range.
        {"infinite margin", {100, 100}, {90, 60}, infinite,
         {least + (most - 60) / 2 - 8, least + (most - 40) / 2 - 8, 76, 56}, (60.0 - most) / most},
    };
    const TargetMatcher matcher = searchImageMatcher();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pcb::Target target = makeTarget(cv::Mat::zeros(20, 20, CV_8UC1), c.location, c.uniqueSize);
        std::vector<TargetMatch> matchList{makeTargetMatch(target, Pattern)};
        OffsetRegistrator registrator = alignedRegistrator(c.margin);

        matcher.selectTargets(matchList, registrator, bounds);
        EXPECT_EQ(matchList[0].searchRect, c.searchRect);
        EXPECT_EQ(matchList[0].uniqueRatio, c.uniqueRatio);
        EXPECT_EQ(matchList[0].insideRatio, 0.0);
    }
}

TEST(SelectTargets, SetsWindowAndRatiosFromThePrediction)
{
    const TargetMatcher matcher = searchImageMatcher();
    for (const WindowCase& c : windowCases) {
        SCOPED_TRACE(c.name);
        const pcb::Target target = makeTarget(cv::Mat::zeros(20, 20, CV_8UC1), c.location, c.uniqueSize);
        std::vector<TargetMatch> matchList{makeTargetMatch(target, c.type)};
        OffsetRegistrator registrator = alignedRegistrator(c.margin);

        EXPECT_EQ(matcher.selectTargets(matchList, registrator, bounds), std::vector<std::int32_t>{0});
        EXPECT_EQ(matchList[0].searchRect, c.searchRect);
        EXPECT_EQ(matchList[0].uniqueRatio, c.uniqueRatio);
        EXPECT_EQ(matchList[0].insideRatio, c.insideRatio);
    }
}

struct Candidate {
    TargetType type;
    cv::Point location;
    int uniqueSize;
    MatchState state;
};

struct OrderCase {
    const char* name;
    std::vector<Candidate> candidates;
    std::vector<std::int32_t> indices;
};

// With a margin of 10 a 20 x 20 template gets a 40 x 40 window: a unique size
// of 40 gives the ratio 0.5, 50 gives 0.75, 60 gives 1.0, 80 gives 1.5 and 140 gives 3.0.
// Windows at x = 0 lie a quarter outside, at x = -10 half outside.
const OrderCase orderCases[] = {
    {"strips, then unique patterns, the better type first at equal ratios",
     {{Pattern, {100, 100}, 40, Pending},
      {Strip, {200, 100}, 80, Pending},
      {SecondaryPattern, {300, 100}, 140, Pending},
      {Strip, {100, 200}, 60, Pending},
      {Pattern, {200, 200}, 140, Pending},
      {Pattern, {0, 150}, 140, Pending},
      {Pattern, {300, 200}, 140, Exhausted}},
     {1, 3, 4, 2}},
    {"too few: the other inside patterns by quality",
     {{Pattern, {100, 100}, 40, Pending},
      {Pattern, {200, 100}, 140, Pending},
      {Strip, {300, 100}, 80, Pending},
      {Pattern, {100, 200}, 50, Pending},
      {Pattern, {0, 150}, 140, Pending}},
     {2, 1, 3, 0}},
    {"still too few: the first four in sorted order",
     {{Pattern, {0, 100}, 140, Pending},
      {Strip, {200, 100}, 80, Pending},
      {Pattern, {-10, 200}, 140, Pending},
      {Pattern, {300, 100}, 40, Pending},
      {Pattern, {0, 200}, 40, Pending}},
     {1, 3, 4, 0}},
};

TEST(SelectTargets, TakesIndicesInPassesOverTheSortedTargets)
{
    const TargetMatcher matcher = searchImageMatcher();
    for (const OrderCase& c : orderCases) {
        SCOPED_TRACE(c.name);
        std::vector<pcb::Target> targets;
        for (const Candidate& candidate : c.candidates)
            targets.push_back(makeTarget(cv::Mat::zeros(20, 20, CV_8UC1), candidate.location,
                                         {candidate.uniqueSize, candidate.uniqueSize}));
        std::vector<TargetMatch> matchList;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            matchList.push_back(makeTargetMatch(targets[i], c.candidates[i].type));
            matchList.back().state = c.candidates[i].state;
        }
        OffsetRegistrator registrator = alignedRegistrator(10.0f);

        EXPECT_EQ(matcher.selectTargets(matchList, registrator, bounds), c.indices);
    }
}

// A board of noise, searched at half size; targets are cut from it at even
// positions (found) or made of other noise (never found).
class MatchOnceTest : public WorkDirTest {
protected:
    void SetUp() override
    {
        WorkDirTest::SetUp();
        targets.reserve(16);
    }

    void addCut(TargetType type, cv::Rect area, int uniqueSize = 300)
    {
        add(type, board(area).clone(), area.tl(), uniqueSize);
    }

    void addForeign(TargetType type, cv::Rect area, int uniqueSize = 300)
    {
        add(type, noiseImage(area.size(), 100 + static_cast<int>(targets.size())), area.tl(), uniqueSize);
    }

    MatchResult run()
    {
        return searchImageMatcher().matchOnce(matchList, makeSearchImage(board), registrator, outcome);
    }

    std::vector<float> scoresInside() const
    {
        std::vector<float> scores;
        for (const TargetMatch& match : matchList)
            if (match.insideRatio >= 1.0)
                scores.push_back(static_cast<float>(match.score));
        return scores;
    }

    const cv::Mat board = noiseImage({640, 480}, 5);
    std::vector<pcb::Target> targets;
    std::vector<TargetMatch> matchList;
    // Margins grow from 16 at the board centre to about 31 at the outermost targets.
    OffsetRegistrator registrator = alignedRegistrator(16.0f, 0.05f, {320.0f, 240.0f});
    MatchOutcome outcome;

private:
    void add(TargetType type, const cv::Mat& image, cv::Point location, int uniqueSize)
    {
        targets.push_back(makeTarget(image, location, {uniqueSize, uniqueSize}));
        matchList.push_back(makeTargetMatch(targets.back(), type));
    }
};

TEST_F(MatchOnceTest, FindsTargetsCutFromTheBoard)
{
    for (const cv::Point at : {cv::Point(60, 80), cv::Point(500, 60), cv::Point(100, 380), cv::Point(520, 400)})
        addCut(Pattern, cv::Rect(at, cv::Size(48, 48)));

    const MatchResult result = run();

    float sum = 0.0f;
    for (const TargetMatch& match : matchList) {
        EXPECT_EQ(match.state, Matched);
        // The found corner is the centre of the half-size pixel.
        EXPECT_EQ(match.offset, cv::Point(1, 1));
        EXPECT_GT(match.score, 0.999);
        sum += static_cast<float>(match.score);
    }
    EXPECT_EQ(result.state, 1);
    EXPECT_EQ(result.score, sum);
    EXPECT_EQ(outcome.values, scoresInside());
    EXPECT_EQ(outcome.values.size(), 4u);
    EXPECT_EQ(registrator.pairs().size(), 4u);
    EXPECT_EQ(logMessages("matchOnce"), std::vector<std::string>{"Selected: 4 Matched: 4"});
}

TEST_F(MatchOnceTest, FirstIterationSearchesOnlyEightTargets)
{
    // Not on the board, so every searched strip stays pending; the first has
    // the smallest unique size and sorts last.
    addForeign(Strip, cv::Rect(100, 100, 30, 20), 60);
    for (int i = 0; i < 8; ++i)
        addForeign(Strip, cv::Rect(100 + 120 * (i % 4), 200 + 100 * (i / 4), 30, 20), 100);

    run();

    EXPECT_EQ(matchList[0].attempts, 1);
    for (std::size_t i = 1; i < matchList.size(); ++i)
        EXPECT_EQ(matchList[i].attempts, 2) << i;
    EXPECT_EQ(logMessages("matchOnce"), std::vector<std::string>{"Selected: 9 Matched: 0"});
}

TEST_F(MatchOnceTest, NothingVisibleGivesTwo)
{
    addForeign(Strip, cv::Rect(100, 100, 40, 20));
    addForeign(Pattern, cv::Rect(2000, 1000, 32, 32));
    addForeign(Pattern, cv::Rect(-500, 100, 32, 32));

    const MatchResult result = run();

    EXPECT_EQ(result.state, 2);
    EXPECT_EQ(result.score, 0.0f);
    EXPECT_EQ(outcome.values, std::vector<float>{static_cast<float>(matchList[0].score)});
}

TEST_F(MatchOnceTest, TooFewVisibleTargetsFoundGivesMinusTwo)
{
    addCut(Pattern, cv::Rect(40, 40, 32, 32));
    addForeign(Pattern, cv::Rect(400, 120, 32, 32));
    addForeign(Pattern, cv::Rect(200, 320, 32, 32));

    const MatchResult result = run();

    EXPECT_EQ(matchList[0].state, Matched);
    EXPECT_EQ(result.state, -2);
    EXPECT_EQ(result.score, 0.0f);
    EXPECT_EQ(outcome.values.size(), 3u);
}

TEST_F(MatchOnceTest, TargetNeverSearchedContributesItsInitialScore)
{
    // Four unique targets fill the selection every time, so the one with a
    // small unique size is never taken; none of them is on the board.
    addForeign(Pattern, cv::Rect(300, 200, 48, 48), 100);
    for (const cv::Point at : {cv::Point(60, 80), cv::Point(500, 60), cv::Point(100, 380), cv::Point(520, 400)})
        addForeign(Pattern, cv::Rect(at, cv::Size(48, 48)));

    run();

    EXPECT_EQ(matchList[0].attempts, 0);
    EXPECT_EQ(matchList[0].insideRatio, 1.0);
    ASSERT_EQ(outcome.values.size(), 5u);
    EXPECT_EQ(outcome.values[0], 1.0f);
    EXPECT_EQ(outcome.values, scoresInside());
}

} // namespace
