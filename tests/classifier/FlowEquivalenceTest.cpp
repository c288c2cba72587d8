// The flow runs its passes side by side on a pool; its records and log must
// be those of the plain sequence: stretch every candidate, then each pass in
// turn on the calling thread with the searches' own OpenMP loop.
#include "PCBClassificationFlow.h"

#include "OffsetRegistrator.h"
#include "PCBClassifyOfflineDataAccessor.h"
#include "ResultEncoding.h"
#include "ScopedThreadCount.h"
#include "SearchScale.h"
#include "StationConfig.h"
#include "Stretching.h"
#include "TargetMatcher.h"
#include "TestSupport.h"

#include <SyntheticBoards.h>
#include <ZelFilelog.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const cv::Point shift{23, -17};

// The last argument alone tells the products apart. The targets and the board under test both come
// from here, so a product has to give the same picture on each call.
cv::Mat referenceBoard(int product)
{
    return drawBoard({1600, 1200}, 400, 1, 31 + product);
}

// Moves the first product's board 23 pixels right and 17 up, cropping what leaves the frame.
// `from` is the overlap of (-23, 17, 1600x1200) with the image: (0, 17, 1577x1183). It lands at
// (23, 0), and the left 23 columns and bottom 17 rows keep the fill colour.
cv::Mat shiftedBoard()
{
    const cv::Mat board = referenceBoard(0);
    cv::Mat shifted(board.size(), board.type(), cv::Scalar(40, 70, 30));
    const cv::Rect from = cv::Rect(-shift, board.size()) & cv::Rect(cv::Point(), board.size());
    board(from).copyTo(shifted(from + shift));
    return shifted;
}

// Three products, the first the board's own, the third marked invalid so
// that its accessors log; each with pattern, strip and secondary targets.
std::vector<PCBOfflineDataRef> dataSets()
{
    // Handles share their data object when copied, and stretching rescales the weights in it. A
    // plain run and a flow run therefore each need a list of their own, and the fixed seeds make
    // those lists alike.
    std::vector<PCBOfflineDataRef> list;
    for (int p = 0; p < 3; ++p) {
        PCBOfflineDataRef handle = makeDataSet(1, "p" + std::to_string(p), p == 2 ? 0 : 1);
        cv::Mat grey;
        cv::cvtColor(referenceBoard(p), grey, cv::COLOR_BGR2GRAY);
        cv::RNG rng(70 + p);
        // The ranges keep each cut at least 60 pixels from the border of the 1600x1200 board, so
        // the rectangle is always valid. The clone gives the target its own pixels instead of a
        // view into `grey`.
        const auto cut = [&](cv::Size size) {
            const cv::Point at(rng.uniform(60, 1540 - size.width), rng.uniform(60, 1140 - size.height));
            return pcb::Target{grey(cv::Rect(at, size)).clone(), at, {rng.uniform(200, 1200), rng.uniform(200, 1200)}};
        };
        auto& block = handle.dataObject->classification;
        for (int i = 0; i < 12; ++i)
            block.patternTargets.push_back(cut({rng.uniform(40, 90), rng.uniform(40, 90)}));
        block.stripTargets.push_back(cut({160, 24}));
        block.secondaryPatternTargets.push_back(cut({60, 60}));
        handle.dataObject->rgbWeights[0] = 0.3f;
        handle.dataObject->rgbWeights[1] = 0.6f;
        handle.dataObject->rgbWeights[2] = 0.1f;
        list.push_back(handle);
    }
    return list;
}

// The text is compared with the flow's log as a whole, so it has to match to the character, as in
// "origin state: 1, score: 0.500000".
std::string passLine(const char* label, const MatchResult& pass)
{
    char score[64];
    std::snprintf(score, sizeof score, "%f", static_cast<double>(pass.score));
    return std::string(label) + " state: " + std::to_string(pass.state) + ", score: " + score;
}

// Registrator and matcher are built anew for each pass, so nothing one search leaves in them can
// reach the next.
MatchResult plainPass(const PCBOfflineDataRef& dataSet, const cv::Point2f& pixelSize, const cv::Mat& image,
                      MatchOutcome& outcome)
{
    OffsetRegistratorSettings settings;
    {
        // The two scoped accessors and the one held during the match are separate on purpose of
        // the log: an accessor on the invalid product writes lines, so merging them would change
        // the expected sequence.
        const PCBClassifyOfflineDataAccessor data(dataSet);
        data.check();
        settings.referencePixelSize = data->classification.referencePixelSize;
    }
    {
        const PCBClassifyOfflineDataAccessor data(dataSet);
        data.check();
        settings.referenceOrigin = data->referenceOrigin;
        settings.imageOrigin = data->imageOrigin;
    }
    settings.pixelSize = pixelSize;
    settings.baseMargin = {1024.0f, 1024.0f};
    settings.marginGrowth = {0.05f, 0.05f};
    OffsetRegistrator registrator(settings);
    const TargetMatcher matcher = searchImageMatcher();
    const PCBClassifyOfflineDataAccessor data(dataSet);
    data.check();
    return matcher.match(data->classification, image, registrator, outcome);
}

// The flow's steps one after another, with nothing shared between passes.
cv::Mat plainClassify(const std::vector<PCBOfflineDataRef>& list, const cv::Mat& image)
{
    ZelFilelog::put("classify", "input image: " + std::to_string(image.cols) + "x" + std::to_string(image.rows) +
                                    "x" + std::to_string(image.channels()));
    ClassificationResult result;
    result.kind = list.front().kind;
    cv::Point2f pixelSize;
    {
        // The pixel size is read from the first data set and used for each candidate, so the list
        // must not be empty.
        const PCBClassifyOfflineDataAccessor data(list.front());
        data.check();
        pixelSize = readStationConfig(data->stationJson, data->calibrationJson).pixelSize;
    }
    const cv::Mat half = makeSearchImage(image);
    // Stretching is finished for the whole list before the first pass starts, which also puts the
    // accessor lines it causes ahead of "image stretched".
    std::vector<CandidateImages> images(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        int conductorGL = 0;
        {
            const PCBClassifyOfflineDataAccessor data(list[i]);
            data.check();
            Stretching(Stretching::Params{}).stretch(half, *data, images[i].upright, conductorGL);
        }
        // Flipping about both axes is a turn by 180 degrees that moves pixels without
        // interpolating them.
        cv::flip(images[i].upright, images[i].rotated, -1);
    }
    ZelFilelog::put("classify", "image stretched");
    for (std::size_t i = 0; i < list.size(); ++i) {
        CandidateResult candidate;
        candidate.primaryId = list[i].primaryId;
        candidate.secondaryId = list[i].secondaryId;
        ZelFilelog::put("DebugMessage/Quistor.log", "classify",
                        "start classify " + list[i].primaryId + "/" + list[i].secondaryId);
        MatchOutcome upright, rotated;
        const MatchResult uprightPass = plainPass(list[i], pixelSize, images[i].upright, upright);
        const MatchResult rotatedPass = plainPass(list[i], pixelSize, images[i].rotated, rotated);
        candidate.originValues = upright.values;
        candidate.rotatedValues = rotated.values;
        // Both state lines wait until both passes are done, so what the invalid product's
        // accessors log during the passes stands between its start line and its state lines.
        ZelFilelog::put("DebugMessage/Quistor.log", "classify", passLine("origin", uprightPass));
        ZelFilelog::put("DebugMessage/Quistor.log", "classify", passLine("rotate 180", rotatedPass));
        result.candidates.push_back(candidate);
    }
    result.status = ClassificationResult::Classified;
    return encodeClassificationResult(result);
}

// The range from datastart to dataend spans the whole underlying buffer, which suits a record that
// owns its data; a view into a larger matrix would bring in foreign bytes.
std::vector<unsigned char> bytesOf(const cv::Mat& encoded)
{
    return {encoded.datastart, encoded.dataend};
}

} // namespace

class FlowEquivalenceTest : public WorkDirTest {
protected:
    // Two calls on the same data sets (the second starts from the weights the
    // first rescaled): their records and the log lines they wrote.
    void classifyTwice(bool plain, std::vector<cv::Mat>& records,
                       std::vector<std::pair<std::string, std::string>>& lines, const Tolerance& tolerance = {})
    {
        // Old log lines are removed first, so `lines` holds this run alone. `records` is appended
        // to, so a caller that reuses the vector has to clear it.
        std::filesystem::remove_all(dir / "DebugMessage");
        const std::vector<PCBOfflineDataRef> list = dataSets();
        PCBClassificationFlow flow;
        flow.setOfflineDataList(list);
        for (int call = 0; call < 2; ++call)
            records.push_back(plain ? plainClassify(list, board) : flow.classify(board, {"", 0, 0}, {}, WeightsPolicy::EveryCall, tolerance));
        lines = logEntries();
    }

    cv::Mat board = shiftedBoard();
};

TEST_F(FlowEquivalenceTest, RecordsAndLogAreThoseOfThePlainSequenceAtAnyThreadCount)
{
    std::vector<cv::Mat> plainRecords;
    std::vector<std::pair<std::string, std::string>> plainLines;
    classifyTwice(true, plainRecords, plainLines);
    // The board's own product is found, the others are searched in vain.
    const ClassificationResult first = decodeClassificationResult(plainRecords.front());
    ASSERT_EQ(first.candidates.size(), 3u);
    // Guards against an empty agreement: two sequences that both find nothing would also give
    // equal records.
    const auto& own = first.candidates.front().originValues;
    EXPECT_GE(std::count_if(own.begin(), own.end(), [](float v) { return v > 0.7f; }), 8);

    // A call makes six passes, three products two ways up, so these counts lie both below and
    // above the number of passes.
    for (const int threads : {1, 3, 8, 16}) {
        SCOPED_TRACE(threads);
        const ScopedThreadCount count(threads);
        std::vector<cv::Mat> records;
        std::vector<std::pair<std::string, std::string>> lines;
        classifyTwice(false, records, lines);
        ASSERT_EQ(records.size(), plainRecords.size());
        for (std::size_t call = 0; call < records.size(); ++call)
            EXPECT_EQ(bytesOf(records[call]), bytesOf(plainRecords[call])) << "call " << call;
        EXPECT_EQ(lines, plainLines);
    }
}

// The second look adds lines of its own tag and changes no record nor any
// line of the sequence, on the shifted board and on it turned by 4 degrees.
TEST_F(FlowEquivalenceTest, WithTheSecondLookRecordsAndTheSequencesLinesStayAtAnyThreadCount)
{
    Tolerance tolerance;
    tolerance.secondLook = true;
    tolerance.startFromOneTarget = true;
    const cv::Mat shifted = board;
    cv::Mat turned;
    // The turn is about the centre of the 1600x1200 image at scale 1; corners left uncovered
    // become black.
    cv::warpAffine(shifted, turned, cv::getRotationMatrix2D(cv::Point2f(800.0f, 600.0f), 4.0, 1.0), shifted.size());
    int secondLookLines = 0;
    for (const cv::Mat& image : {shifted, turned}) {
        board = image;
        std::vector<cv::Mat> plainRecords, records;
        std::vector<std::pair<std::string, std::string>> plainLines, lines;
        classifyTwice(true, plainRecords, plainLines);
        for (const int threads : {1, 8}) {
            SCOPED_TRACE(threads);
            const ScopedThreadCount count(threads);
            records.clear();
            classifyTwice(false, records, lines, tolerance);
            for (std::size_t call = 0; call < records.size(); ++call)
                EXPECT_EQ(bytesOf(records[call]), bytesOf(plainRecords[call])) << "call " << call;
            // std::remove_if keeps the remaining lines in order and returns where they end, so the
            // distance to the end is the number of second look lines.
            const auto own =
                std::remove_if(lines.begin(), lines.end(), [](const auto& line) { return line.first == "secondLook"; });
            secondLookLines += static_cast<int>(lines.end() - own);
            lines.erase(own, lines.end());
            EXPECT_EQ(lines, plainLines);
        }
    }
    // Without any such line the comparisons above would hold even if the second look had never
    // run.
    EXPECT_GT(secondLookLines, 0);
}
