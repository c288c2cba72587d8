#include "SecondLook.h"

#include "Affine.h"
#include "MatchingInternal.h"
#include "SearchScale.h"
#include "TestSupport.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

constexpr double pi = 3.14159265358979323846;
const cv::Size templateSize{80, 80};

// A smooth random surface: every template cut from it has one clear peak.
cv::Mat referenceImage()
{
    cv::Mat noise(900, 1200, CV_8UC1);
    cv::RNG rng(7);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::Mat smooth;
    cv::GaussianBlur(noise, smooth, cv::Size(), 3.0);
    cv::normalize(smooth, smooth, 0, 255, cv::NORM_MINMAX);
    return smooth;
}

Affine placementOf(double turnDegrees, double scale, cv::Point2d shift)
{
    const double a = turnDegrees * pi / 180.0;
    return {scale * std::cos(a), -scale * std::sin(a), shift.x, scale * std::sin(a), scale * std::cos(a), shift.y};
}

cv::Point2f centreOf(const TargetMatch& match)
{
    return cv::Point2f(match.expectedLoc) + cv::Point2f(templateSize.width / 2.0f, templateSize.height / 2.0f);
}

// Nine targets on a grid over the reference, and the board placed by
// `truth`, searched at half size.
class SecondLookTest : public WorkDirTest {
protected:
    void SetUp() override
    {
        WorkDirTest::SetUp();
        const cv::Mat reference = referenceImage();
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) {
                const cv::Point at(100 + 420 * x, 100 + 300 * y);
                targets.push_back({reference(cv::Rect(at, templateSize)).clone(), at, {400, 400}});
            }
        for (const pcb::Target& target : targets)
            matchList.push_back(makeTargetMatch(target, Pattern));
        cv::Mat board;
        cv::warpAffine(reference, board, cv::Mat(truth), reference.size());
        searchImage = makeSearchImage(board);
    }

    // Marks a target matched where the board truly has it, moved by `error`.
    void match(std::size_t index, cv::Point2f error = {})
    {
        TargetMatch& m = matchList[index];
        m.expectedLoc = m.target->location;
        const cv::Point2f centre = applyAffine(truth, centreOf(m)) + error;
        const cv::Point found(cvRound(centre.x - templateSize.width / 2.0), cvRound(centre.y - templateSize.height / 2.0));
        m.offset = found - m.expectedLoc;
        m.state = Matched;
    }

    SecondLookResult look(std::int32_t passState = PassFacts::TooFewFound) const
    {
        return takeSecondLook(matchList, {passState, 0.0f}, searchImage, {matcher, tolerance, 1.0, {}});
    }

    const Affine truth = placementOf(4.0, 1.02, {-20.0, 60.0});
    const TargetMatcher matcher = searchImageMatcher();
    Tolerance tolerance;
    std::vector<pcb::Target> targets;
    std::vector<TargetMatch> matchList;
    cv::Mat searchImage;
};

} // namespace

TEST_F(SecondLookTest, FindsTheOtherTargetsAtThePlacementOfTwoMatched)
{
    match(0);
    match(4);
    const SecondLookResult result = look();
    ASSERT_TRUE(result.facts.ran);
    // The placement given rests on the two matched targets and the six found.
    EXPECT_EQ(result.facts.fittedFrom, 8);
    EXPECT_NEAR(result.facts.turnDegrees, 4.0, 0.05);
    EXPECT_NEAR(result.facts.scale, 1.02, 0.001);
    // The matrix is the placement the turn, scale and shift tell.
    const Affine told = placementOf(result.facts.turnDegrees, result.facts.scale, result.facts.shift);
    EXPECT_LT(cv::norm(cv::Mat(result.facts.toImage), cv::Mat(told), cv::NORM_INF), 1e-9);
    ASSERT_EQ(result.targets.size(), matchList.size());
    // The matched ones are not searched again, nor the bottom right one,
    // which the turn and the shift push partly out of the image.
    for (const std::size_t index : {0u, 4u, 8u})
        EXPECT_FALSE(result.targets[index].searched) << index;
    for (const std::size_t index : {1u, 2u, 3u, 5u, 6u, 7u}) {
        SCOPED_TRACE(index);
        const SecondLookTarget& target = result.targets[index];
        EXPECT_TRUE(target.found);
        EXPECT_GT(target.score, 0.9);
        const cv::Point2f truthCentre = applyAffine(truth, centreOf(matchList[index]));
        EXPECT_LT(cv::norm(target.centre - truthCentre), 3.0);
    }
    EXPECT_EQ(result.facts.searched, 6);
    EXPECT_EQ(result.facts.found, 6);
    const std::vector<std::string> lines = logMessages("secondLook");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("found 6 of 6, turn ", 0), 0u) << lines[0];
    EXPECT_EQ(logEntries().size(), 1u);
}

TEST_F(SecondLookTest, NothingForAPresentPassOrOneMatch)
{
    match(0);
    EXPECT_FALSE(look().facts.ran);
    match(8);
    const SecondLookResult present = look(PassFacts::Present);
    EXPECT_FALSE(present.facts.ran);
    EXPECT_EQ(present.facts.fittedFrom, 0);
    EXPECT_TRUE(present.targets.empty());
    EXPECT_TRUE(logEntries().empty());
}

TEST_F(SecondLookTest, APlacementBeyondTheToleranceIsNoPlacement)
{
    match(0);
    match(4, {0.0f, 120.0f});  // 120 px off: a turn of about 14 degrees
    tolerance.maxTurnDegrees = 10.0;
    const SecondLookResult result = look();
    EXPECT_FALSE(result.facts.ran);
    EXPECT_EQ(result.facts.fittedFrom, 2);
    EXPECT_GT(result.facts.turnDegrees, 10.0);
    EXPECT_TRUE(result.targets.empty());
    const std::vector<std::string> lines = logMessages("secondLook");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("placement out of bounds: turn ", 0), 0u) << lines[0];
}

TEST_F(SecondLookTest, TheWindowStaysWithinTheUniqueNeighbourhood)
{
    // The centre target's pattern lies 10 px left of where its reference
    // location puts it: in reach of the tolerance's margin, but not of a
    // window that its unique neighbourhood limits to the template itself.
    const struct {
        cv::Size uniqueSize;
        bool found;
    } cases[] = {{{400, 400}, true}, {templateSize, false}};
    targets[4].location += cv::Point(10, 0);
    match(0);
    match(8);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uniqueSize);
        targets[4].uniqueSize = c.uniqueSize;
        matchList[4].expectedLoc = targets[4].location;
        const SecondLookResult result = look();
        ASSERT_TRUE(result.targets[4].searched);
        EXPECT_EQ(result.targets[4].found, c.found);
    }
}

TEST_F(SecondLookTest, PlacesTheBoardFromOneTargetsTurnedSearch)
{
    // Target 4 is matched, or only peaked below the acceptance score where
    // the board has it; target 0 peaked higher, but far from its place.
    const struct {
        const char* name;
        bool centreMatched;
    } cases[] = {{"one target matched", true}, {"none matched, one peaked weakly in place", false}};
    tolerance.startFromOneTarget = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t earlierLines = logMessages("secondLook").size();
        for (TargetMatch& m : matchList)
            m = makeTargetMatch(*m.target, Pattern);
        match(4);
        if (!c.centreMatched) {
            matchList[4].state = Exhausted;
            matchList[4].score = 0.6;
            matchList[4].attempts = 2;
        }
        match(0, {150.0f, 90.0f});
        matchList[0].state = Exhausted;
        matchList[0].score = 0.65;
        matchList[0].attempts = 2;

        const SecondLookResult result = look();
        ASSERT_TRUE(result.facts.ran);
        EXPECT_EQ(result.facts.anchor, 4);
        EXPECT_NEAR(result.facts.turnDegrees, 4.0, 0.1);
        EXPECT_NEAR(result.facts.scale, 1.02, 0.002);
        // All but the one pushed partly out of the image, and the centre one
        // when the pass matched it.
        EXPECT_EQ(result.facts.found, c.centreMatched ? 7 : 8);
        for (std::size_t index = 0; index < 8; ++index) {
            const SecondLookTarget& target = result.targets[index];
            if (!target.found)
                continue;
            const cv::Point2f truthCentre = applyAffine(truth, centreOf(matchList[index]));
            EXPECT_LT(cv::norm(target.centre - truthCentre), 3.0) << index;
        }
        const std::vector<std::string> lines = logMessages("secondLook");
        ASSERT_EQ(lines.size(), earlierLines + 1);
        EXPECT_NE(lines.back().find(", placed from target 4"), std::string::npos) << lines.back();
    }
}

TEST_F(SecondLookTest, NoPlacementFromOneTargetWithoutAWeakPeakOrWhenPresent)
{
    const struct {
        const char* name;
        cv::Point2f peakError;
        double turnedSearchDegrees;
    } cases[] = {{"a peak far from where the board has it", {170.0f, -130.0f}, 6.0},
                 {"a peak in place, but no turn to try", {}, -1.0}};
    tolerance.startFromOneTarget = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tolerance.turnedSearchDegrees = c.turnedSearchDegrees;
        match(4, c.peakError);
        matchList[4].state = Exhausted;
        matchList[4].score = 0.6;
        matchList[4].attempts = 2;
        const SecondLookResult result = look();
        EXPECT_FALSE(result.facts.ran);
        EXPECT_EQ(result.facts.anchor, -1);
        const std::vector<std::string> lines = logMessages("secondLook");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "no turned search of the best targets passes the weak score");
    }

    const std::size_t entries = logEntries().size();
    match(4);
    EXPECT_TRUE(look(PassFacts::Present).targets.empty());
    EXPECT_EQ(logEntries().size(), entries);
}
