// The tolerant second look from the host's side: a board turned beyond the
// described search's reach is found, and the record and the described log
// stay as they are.
#include "SyntheticBoards.h"
#include "TestSupport.h"

#include <ClassificationResult.h>
#include <CountingVerdict.h>
#include <PCBProductNumberClassifier.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <stdexcept>

namespace {

using LogEntries = std::vector<std::pair<std::string, std::string>>;

// Size of each square target; half of it leads from a target's location to its centre.
const cv::Size templateSize{200, 200};

cv::Mat referenceBoard(int product)
{
    return drawBoard({1600, 1200}, 400, 1, 31 + product);
}

std::vector<cv::Point> gridLocations()
{
    // Five columns at x 150 to 1270 and four rows at y 150 to 930 make 20 targets. The last one
    // ends at 1470, 1130, inside the 1600x1200 board, and neighbours are 80 and 60 pixels apart,
    // so none overlap.
    std::vector<cv::Point> locations;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            locations.emplace_back(150 + 280 * x, 150 + 260 * y);
    return locations;
}

// Fresh data sets: every classification rescales their colour weights.
std::vector<PCBOfflineDataRef> products()
{
    return {boardDataSet(referenceBoard(0), "p0", gridLocations(), templateSize, {400, 400}),
            boardDataSet(referenceBoard(1), "p1", gridLocations(), templateSize, {400, 400})};
}

// Reference pixel -> board pixel: turned clockwise on screen about the centre, and scaled.
cv::Matx23d placement(double turnDegrees, double scale)
{
    // getRotationMatrix2D turns counter-clockwise for positive angles, hence the minus sign. The
    // centre 800, 600 stays where it is for every turn and scale.
    return cv::getRotationMatrix2D(cv::Point2f(800.0f, 600.0f), -turnDegrees, scale);
}

cv::Mat placedBoard(double turnDegrees, double scale)
{
    const cv::Mat board = referenceBoard(0);
    cv::Mat placed;
    // Without WARP_INVERSE_MAP, warpAffine takes the matrix as the map from source to destination.
    // The same placement() can therefore serve as ground truth for where a reference point ends
    // up.
    cv::warpAffine(board, placed, cv::Mat(placement(turnDegrees, scale)), board.size(), cv::INTER_LINEAR,
                   cv::BORDER_CONSTANT, cv::Scalar(40, 70, 30));
    return placed;
}

// What one run leaves behind, copied out so that runs can be compared after their classifier is
// gone. passes stays empty unless the run was observed.
struct Classification {
    std::vector<unsigned char> record;
    ClassificationResult result;
    LogEntries log;
    std::vector<PassFacts> passes;
};

// Takes the entries by value, so the caller's log keeps its lines.
LogEntries withoutTag(LogEntries entries, const std::string& tag)
{
    entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == tag; }),
                  entries.end());
    return entries;
}

// Restates from the reported facts when a pass is expected to look again: it is not yet present
// and has at least two matched targets. The log test holds the number of "secondLook" lines
// against this.
bool looksAgain(const PassFacts& pass)
{
    const auto matched = std::count_if(pass.targets.begin(), pass.targets.end(),
                                       [](const TargetFacts& t) { return t.state == TargetFacts::Matched; });
    return pass.state != PassFacts::Present && matched >= 2;
}

} // namespace

class ToleranceTest : public WorkDirTest {
protected:
    // One classification from fresh data sets, with its own log.
    Classification classify(const cv::Mat& board, bool secondLook, bool observe)
    {
        // The log directory is emptied first because logEntries() is read at the end and must show
        // this run alone.
        std::filesystem::remove_all(dir / "DebugMessage");
        Classification run;
        PCBProductNumberClassifier classifier(products());
        Tolerance tolerance;
        tolerance.secondLook = secondLook;
        classifier.setTolerance(tolerance);
        if (observe)
            classifier.setPassObserver([&run](const PassFacts& facts) { run.passes.push_back(facts); });
        // A copy carries the tolerance and the observer.
        PCBProductNumberClassifier copy = classifier;
        const cv::Mat record = copy.classify(board);
        run.record.assign(record.datastart, record.dataend);
        run.result = decodeClassificationResult(record);
        run.log = logEntries();
        return run;
    }
};

TEST_F(ToleranceTest, ATurnedBoardIsFoundOnTheSecondLook)
{
    const Classification run = classify(placedBoard(5.0, 1.02), true, true);
    // Two products with an upright and a rotated pass each; the first is the upright pass of p0,
    // the board's own product.
    ASSERT_EQ(run.passes.size(), 4u);
    const PassFacts& own = run.passes[0];
    EXPECT_EQ(own.state, PassFacts::TooFewFound);
    ASSERT_TRUE(own.secondLook.ran);
    EXPECT_NEAR(own.secondLook.turnDegrees, 5.0, 0.5);
    EXPECT_NEAR(own.secondLook.scale, 1.02, 0.01);
    // 15 of the 20 grid targets.
    EXPECT_GE(own.secondLook.found, 15);
    const cv::Matx23d truth = placement(5.0, 1.02);
    for (const TargetFacts& target : own.targets) {
        if (!target.secondLook.found)
            continue;
        // The target's centre is carried through the true placement. A target at 710, 670 has its
        // centre at 810, 770, which is 10, 170 from the board's centre; 5 degrees and scale 1.02
        // take it to about 795.0, 773.6. The limit of 4 pixels is stricter than the angle check at
        // the corners: half a degree at the 652 pixels of the outermost centre is already about
        // 5.7 pixels.
        const cv::Point2f centre = cv::Point2f(target.expectedLoc) + cv::Point2f(templateSize) / 2.0f;
        const cv::Vec3d at(centre.x, centre.y, 1.0);
        const cv::Point2f truthCentre(static_cast<float>(truth.row(0).dot(at.t())), static_cast<float>(truth.row(1).dot(at.t())));
        EXPECT_LT(cv::norm(target.secondLook.centre - truthCentre), 4.0) << target.expectedLoc;
    }

    // The record alone names nothing; with what the passes saw, the board's product.
    EXPECT_EQ(chooseVerdict(run.result).orientation, "none");
    const ClassificationVerdict counted = chooseCountingVerdict(run.result, run.passes);
    EXPECT_EQ(counted.primaryId, "p0");
    EXPECT_EQ(counted.orientation, "upright");
}

TEST_F(ToleranceTest, RecordAndDescribedLogStayTheSame)
{
    // No turn, a small one and the one that the test above shows to need the second look.
    for (const double turn : {0.0, 2.0, 5.0}) {
        SCOPED_TRACE(turn);
        const cv::Mat board = placedBoard(turn, 1.0);
        const Classification off = classify(board, false, false);
        // With the second look off there must be no line of its tag, or the comparisons below
        // would hide it.
        EXPECT_TRUE(withoutTag(off.log, "secondLook") == off.log);
        for (const bool observe : {false, true}) {
            SCOPED_TRACE(observe);
            const Classification on = classify(board, true, observe);
            EXPECT_EQ(on.record, off.record);
            EXPECT_EQ(withoutTag(on.log, "secondLook"), off.log);
            // Its lines come right after the pass's own lines.
            for (std::size_t i = 0; i < on.log.size(); ++i) {
                // Two such lines in a row would fail too, since the second would follow a
                // "secondLook" line. The test for i > 0 comes first to keep the index valid.
                if (on.log[i].first == "secondLook") {
                    EXPECT_TRUE(i > 0 && (on.log[i - 1].first == "matchOnce" || on.log[i - 1].first == "discardTargets"));
                }
            }
            // One line per pass that looks again; the turned board's own pass does.
            const auto lines =
                std::count_if(on.log.begin(), on.log.end(), [](const auto& e) { return e.first == "secondLook"; });
            // Only an observed run has passes to count.
            if (observe) {
                EXPECT_EQ(lines, std::count_if(on.passes.begin(), on.passes.end(), looksAgain));
            }
            // Keeps the test from passing with a second look that never starts.
            if (turn == 5.0) {
                EXPECT_GT(lines, 0);
            }
        }
    }
}

TEST_F(ToleranceTest, AValueOutsideItsRangeIsRefusedWithItsName)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        // A pointer to member lets one loop set a different field per case, with the other fields
        // left at their defaults.
        double Tolerance::*field;
        double value;
        const char* message;
    } cases[] = {
        {&Tolerance::turnedSearchDegrees, nan, "tolerance: turnedSearchDegrees must be a number in [0, 180], got nan"},
        {&Tolerance::turnedSearchDegrees, 1e12, "tolerance: turnedSearchDegrees must be a number in [0, 180], got 1e+12"},
        {&Tolerance::turnedSearchScaleChange, 1.0, "tolerance: turnedSearchScaleChange must be a number in [0, 0.5], got 1"},
        {&Tolerance::maxTurnDegrees, -1.0, "tolerance: maxTurnDegrees must be a number in [0, 180], got -1"},
        {&Tolerance::maxScaleChange, std::numeric_limits<double>::infinity(),
         "tolerance: maxScaleChange must be a number in [0, 0.5], got inf"},
    };
    PCBProductNumberClassifier classifier({});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Tolerance tolerance;
        tolerance.*c.field = c.value;
        try {
            classifier.setTolerance(tolerance);
            // Reached only if setTolerance did not throw.
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // The upper ends 180 and 0.5 belong to their ranges and must be accepted, even with both
    // switches on.
    Tolerance reachMost;
    reachMost.secondLook = reachMost.startFromOneTarget = true;
    reachMost.turnedSearchDegrees = 180.0;
    reachMost.turnedSearchScaleChange = 0.5;
    EXPECT_NO_THROW(classifier.setTolerance(reachMost));
}
