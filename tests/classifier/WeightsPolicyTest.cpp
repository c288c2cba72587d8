#include "SyntheticBoards.h"
#include "TestSupport.h"

#include <ClassificationResult.h>
#include <PCBOfflineDataRef.h>
#include <PCBProductNumberClassifier.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using Weights = std::array<float, 4>;

Weights weightsOf(const PCBOfflineDataRef& handle)
{
    const float* weights = handle.dataObject->rgbWeights;
    return {weights[0], weights[1], weights[2], weights[3]};
}

// A board of random 8 x 8 pixel blocks: nothing in it looks like tracks.
cv::Mat blockBoard(cv::Size size, std::uint64_t seed)
{
    cv::Mat blocks(size.height / 8, size.width / 8, CV_8UC3);
    cv::RNG(seed).fill(blocks, cv::RNG::UNIFORM, 30, 230);
    cv::Mat board;
    cv::resize(blocks, board, size, 0, 0, cv::INTER_NEAREST);
    return board;
}

// Two products of a mixed line: a bright board of tracks and a dark one of
// blocks (scaled to 0.4), on which neither product's passes find the other.
struct MixedLine {
    cv::Mat bright = drawBoard({640, 480}, 120, 1, 7);
    cv::Mat darkLayout = blockBoard({640, 480}, 23);
    cv::Mat dark = darkLayout * 0.4;

    // Fresh data sets, as loaded: "bright" first, "dark" second.
    std::vector<PCBOfflineDataRef> dataSets() const
    {
        const std::vector<cv::Point> at{{80, 60}, {400, 80}, {120, 320}, {460, 340},
                                        {260, 40}, {40, 200}, {520, 200}, {280, 380}};
        return {boardDataSet(bright, "bright", at, {64, 64}, {300, 300}),
                boardDataSet(darkLayout, "dark", at, {64, 64}, {300, 300})};
    }
    std::vector<cv::Mat> sequence() const { return {bright, dark, bright, dark}; }
};

std::vector<cv::Mat> classifyInTurn(PCBProductNumberClassifier& classifier, const std::vector<cv::Mat>& images)
{
    std::vector<cv::Mat> records;
    for (const cv::Mat& image : images)
        records.push_back(classifier.classify(image));
    return records;
}

void expectSameRecords(const std::vector<cv::Mat>& actual, const std::vector<cv::Mat>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_EQ(actual[i].size(), expected[i].size()) << "image " << i;
        EXPECT_EQ(cv::norm(actual[i], expected[i], cv::NORM_INF), 0.0) << "image " << i;
    }
}

// Whether one of the candidate's passes ended Present, by the log's state
// lines that follow its start line.
bool presentInLog(const std::vector<std::string>& classifyLines, const std::string& primaryId)
{
    for (std::size_t i = 0; i + 1 < classifyLines.size(); ++i)
        if (classifyLines[i] == "start classify " + primaryId + "/" + primaryId + "-rev")
            for (std::size_t j = i + 1; j < classifyLines.size() && classifyLines[j].rfind("start", 0) != 0; ++j)
                if (classifyLines[j].rfind("origin state: 1,", 0) == 0 ||
                    classifyLines[j].rfind("rotate 180 state: 1,", 0) == 0)
                    return true;
    return false;
}

} // namespace

using WeightsPolicyTest = WorkDirTest;

TEST(WeightsPolicyNames, NamesRoundTripAndOtherTextsNameNone)
{
    for (const WeightsPolicy policy : {WeightsPolicy::EveryCall, WeightsPolicy::WhenRecognised, WeightsPolicy::Fixed})
        EXPECT_EQ(weightsPolicyNamed(weightsPolicyName(policy)), policy) << weightsPolicyName(policy);
    EXPECT_STREQ(weightsPolicyName(WeightsPolicy::WhenRecognised), "when-recognised");
    for (const char* other : {"", "Fixed", "every_call", "when-recognized", "fixed "})
        EXPECT_EQ(weightsPolicyNamed(other), std::nullopt) << '"' << other << '"';
}

// Setting the default, explicitly or again, leaves the log and the records as
// a classifier that was never told.
TEST_F(WeightsPolicyTest, EveryCallIsTheDescribedSequenceAndLogsNothingNew)
{
    const MixedLine line;
    PCBProductNumberClassifier described(line.dataSets());
    const std::vector<cv::Mat> expected = classifyInTurn(described, line.sequence());
    const auto describedLog = logEntries();

    const std::vector<PCBOfflineDataRef> dataSets = line.dataSets();
    PCBProductNumberClassifier classifier(dataSets);
    classifier.setWeightsPolicy(WeightsPolicy::EveryCall);
    expectSameRecords(classifyInTurn(classifier, line.sequence()), expected);

    const auto entries = logEntries();
    ASSERT_EQ(entries.size(), 2 * describedLog.size());
    EXPECT_EQ(std::vector(entries.begin() + static_cast<long>(describedLog.size()), entries.end()), describedLog);
    EXPECT_TRUE(logMessages("setWeightsPolicy").empty());
}

TEST_F(WeightsPolicyTest, LogTellsANonDefaultPolicyOnceWhenSet)
{
    const MixedLine line;
    PCBProductNumberClassifier classifier(line.dataSets());
    classifier.setWeightsPolicy(WeightsPolicy::Fixed);
    classifier.setWeightsPolicy(WeightsPolicy::Fixed);
    classifyInTurn(classifier, line.sequence());
    classifier.setWeightsPolicy(WeightsPolicy::EveryCall);
    classifier.setWeightsPolicy(WeightsPolicy::WhenRecognised);
    EXPECT_EQ(logMessages("setWeightsPolicy"),
              (std::vector<std::string>{"weights policy: fixed", "weights policy: when-recognised"}));
}

// Only the product on the belt takes the call's weights, and exactly those
// the described flow would have written for that image.
TEST_F(WeightsPolicyTest, WhenRecognisedLeavesTheProductNotShownUntouched)
{
    const MixedLine line;
    const std::vector<PCBOfflineDataRef> described = line.dataSets();
    PCBProductNumberClassifier everyCall(described);
    everyCall.classify(line.dark);
    const std::size_t describedLines = logMessages("classify").size();

    const std::vector<PCBOfflineDataRef> dataSets = line.dataSets();
    const Weights loaded = weightsOf(dataSets[0]);
    PCBProductNumberClassifier classifier(dataSets);
    classifier.setWeightsPolicy(WeightsPolicy::WhenRecognised);
    classifier.classify(line.dark);

    const std::vector<std::string> all = logMessages("classify");
    const std::vector<std::string> lines(all.begin() + static_cast<long>(describedLines), all.end());
    EXPECT_FALSE(presentInLog(lines, "bright"));
    ASSERT_TRUE(presentInLog(lines, "dark"));
    EXPECT_EQ(weightsOf(dataSets[0]), loaded);
    EXPECT_EQ(weightsOf(dataSets[1]), weightsOf(described[1]));
    EXPECT_NE(weightsOf(dataSets[1]), weightsOf(line.dataSets()[1]));
}

// On the mixed line each product's weights follow its own boards only: they
// end as on a line that makes that product alone.
TEST_F(WeightsPolicyTest, WhenRecognisedWeightsFollowEachProductsOwnBoards)
{
    const MixedLine line;
    const std::vector<PCBOfflineDataRef> dataSets = line.dataSets();
    PCBProductNumberClassifier mixed(dataSets);
    mixed.setWeightsPolicy(WeightsPolicy::WhenRecognised);
    classifyInTurn(mixed, line.sequence());

    const std::vector<PCBOfflineDataRef> brightAlone = line.dataSets();
    PCBProductNumberClassifier brightLine(brightAlone);
    classifyInTurn(brightLine, {line.bright, line.bright});
    const std::vector<PCBOfflineDataRef> darkAlone = line.dataSets();
    PCBProductNumberClassifier darkLine(darkAlone);
    classifyInTurn(darkLine, {line.dark, line.dark});

    EXPECT_EQ(weightsOf(dataSets[0]), weightsOf(brightAlone[0]));
    EXPECT_EQ(weightsOf(dataSets[1]), weightsOf(darkAlone[1]));
}

// Each record depends on its image and the data sets alone: it is the
// record of classifying that image first after loading.
TEST_F(WeightsPolicyTest, FixedRecordsAreThoseOfAFreshLoadAndTheWeightsStay)
{
    const MixedLine line;
    std::vector<cv::Mat> expected;
    for (const cv::Mat& image : line.sequence()) {
        PCBProductNumberClassifier fresh(line.dataSets());
        expected.push_back(fresh.classify(image));
    }

    const std::vector<PCBOfflineDataRef> dataSets = line.dataSets();
    const Weights bright = weightsOf(dataSets[0]);
    const Weights dark = weightsOf(dataSets[1]);
    PCBProductNumberClassifier classifier(dataSets);
    classifier.setWeightsPolicy(WeightsPolicy::Fixed);
    expectSameRecords(classifyInTurn(classifier, line.sequence()), expected);
    EXPECT_EQ(weightsOf(dataSets[0]), bright);
    EXPECT_EQ(weightsOf(dataSets[1]), dark);
}

// A copy made after the policy was set classifies under it.
TEST_F(WeightsPolicyTest, CopiesCarryThePolicy)
{
    const MixedLine line;
    const std::vector<PCBOfflineDataRef> dataSets = line.dataSets();
    const Weights dark = weightsOf(dataSets[1]);
    PCBProductNumberClassifier classifier(dataSets);
    classifier.setWeightsPolicy(WeightsPolicy::Fixed);
    PCBProductNumberClassifier copy(classifier);
    copy.classify(line.dark);
    EXPECT_EQ(weightsOf(dataSets[1]), dark);
}

// A frame without a board: every policy logs the kept weights as the
// described flow does, and none rewrites them.
TEST_F(WeightsPolicyTest, BlankFrameKeepsTheWeightsUnderEveryPolicy)
{
    const MixedLine line;
    const cv::Mat black(line.bright.size(), CV_8UC3, cv::Scalar::all(0));
    for (const WeightsPolicy policy : {WeightsPolicy::EveryCall, WeightsPolicy::WhenRecognised, WeightsPolicy::Fixed}) {
        SCOPED_TRACE(weightsPolicyName(policy));
        const std::size_t keptBefore = logMessages("stretch").size();
        const std::vector<PCBOfflineDataRef> dataSets = line.dataSets();
        const Weights loaded = weightsOf(dataSets[0]);
        PCBProductNumberClassifier classifier(dataSets);
        classifier.setWeightsPolicy(policy);
        classifier.classify(black);
        const std::vector<std::string> kept = logMessages("stretch");
        EXPECT_EQ(std::vector(kept.begin() + static_cast<long>(keptBefore), kept.end()),
                  std::vector<std::string>(2, "weights kept, factor 120.000000"));
        EXPECT_EQ(weightsOf(dataSets[0]), loaded);
        EXPECT_EQ(weightsOf(dataSets[1]), loaded);
    }
}
