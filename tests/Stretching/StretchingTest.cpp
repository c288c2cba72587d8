/*
 * Checks how a colour frame becomes a grey one: a weighted channel sum, a conductor level found in
 * its histogram, then scaling by target level over conductor level. The caller's weights are input
 * and output, because a factor from 0.25 to 4 is multiplied into them and so shapes the next call.
 * Flat and two-level frames have expected levels worked out by hand, while noisy frames are
 * compared with plainStretch, which takes the same steps on the whole image. Band runners vary the
 * order and threads of the row bands, and the last test shares one data set between many threads.
 */
#include <PCBProgressLines.h>
#include <Stretching.h>

#include "TestSupport.h"

#include <PCBOfflineDataRef.h>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Weights = std::array<float, 4>; // red, green, blue, offset

// Three of these add up to 1 within float rounding, so a uniform grey frame keeps its level
// through the weighted sum: 100 stays 100.
constexpr float third = 1.0f / 3.0f;

// The channels go in as blue, green, red, while Weights starts with red. All 64 pixels are equal,
// so the grey histogram has one occupied level.
cv::Mat uniformColour(const cv::Vec3b& bgr)
{
    return cv::Mat(8, 8, CV_8UC3, cv::Scalar(bgr[0], bgr[1], bgr[2]));
}

// 70 pixels with red 60 and 30 with red 200; blue and green carry noise that
// zero weights must ignore.
cv::Mat twoPopulations()
{
    // Red is the third channel, so the weights {1, 0, 0, 0} give level 60 in rows 0 to 6 and 200
    // in rows 7 to 9; rowRange leaves out its end row.
    cv::Mat colour(10, 10, CV_8UC3, cv::Scalar(17, 99, 60));
    colour.rowRange(7, 10).setTo(cv::Scalar(17, 99, 200));
    return colour;
}

struct Outcome {
    cv::Mat grey;
    int conductorGL = -1;
    std::string printed;
};

// Changes the caller's weights in place, so a second call with the same array starts from the
// rescaled ones. If stretch throws, the capture stays open; tests that expect an error and its
// output therefore capture for themselves.
Outcome stretchCapturing(const Stretching::Params& params, const cv::Mat& colour, Weights& weights)
{
    Outcome outcome;
    testing::internal::CaptureStdout();
    Stretching(params).stretch(colour, weights.data(), outcome.grey, outcome.conductorGL);
    outcome.printed = testing::internal::GetCapturedStdout();
    return outcome;
}

// The comparison gives a mask with 255 at each differing pixel, so a count of zero means that none
// differs. The type is tested first because countNonZero takes single-channel input.
bool allPixelsAre(const cv::Mat& grey, int value)
{
    return grey.type() == CV_8UC1 && cv::countNonZero(grey != value) == 0;
}

TEST(StretchingConstruction, ScaleMustDivideFour)
{
    // A negative divisor also leaves remainder 0, so -1, -2 and -4 construct, whereas 4 % 3 and 4
    // % 5 are 1 and 4 % 8 is 4.
    const struct {
        int scale;
        bool constructs;
    } cases[] = {{1, true}, {2, true}, {4, true}, {-1, true}, {-2, true}, {-4, true},
                 {3, false}, {5, false}, {8, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        Stretching::Params params;
        params.scale = c.scale;
        if (c.constructs) {
            EXPECT_NO_THROW(Stretching{params});
            continue;
        }
        try {
            Stretching{params};
            ADD_FAILURE() << "constructed";
        } catch (const cv::Exception& e) {
            EXPECT_EQ(e.code, cv::Error::StsAssert);
            // This is the text of the asserted expression, so rewording the condition in the
            // constructor breaks the test even if its meaning stays the same.
            EXPECT_EQ(e.err, "4 % params.scale == 0");
            EXPECT_EQ(e.func, "Stretching::Stretching");
        }
    }
}

TEST(Stretching, UniformImageLandsOnTargetWhateverTheSpareSettings)
{
    // The spare fields get arbitrary values, negative and zero among them; the results must equal
    // those of the default parameters.
    Stretching::Params scrambled;
    scrambled.spare1 = -9;
    scrambled.spare3 = 7.5;
    scrambled.spare10 = 0;
    scrambled.spare12 = 3;
    scrambled.spare18 = -1;
    for (const auto& params : {Stretching::Params{}, scrambled}) {
        Weights weights{third, third, third, 0.0f};
        const Outcome outcome = stretchCapturing(params, uniformColour({100, 100, 100}), weights);

        // The conductor lies 2 above the level, 100 + 2 = 102. The factor is 240 / 102, about
        // 2.353, and 100 times that is 235.3, stored as 235.
        EXPECT_EQ(outcome.conductorGL, 102);
        EXPECT_TRUE(allPixelsAre(outcome.grey, 235));
        EXPECT_EQ(outcome.grey.size(), cv::Size(8, 8));
        EXPECT_EQ(outcome.printed, "");
        // Uses the same float operations in the same order as the stretching, because the weights
        // are then compared exactly; the check in double precision guards the formula itself.
        const float rescaled = third * (240.0f / 102.0f);
        EXPECT_NEAR(rescaled, 240.0 / 306.0, 1e-6);
        EXPECT_EQ(weights, (Weights{rescaled, rescaled, rescaled, 0.0f}));
    }
}

TEST(Stretching, DarkMajorityIsRefinedUpToTheConductor)
{
    Weights weights{1.0f, 0.0f, 0.0f, 0.0f};
    const Outcome outcome = stretchCapturing(Stretching::Params{}, twoPopulations(), weights);

    // The first peak, at level 60, covers only 70 of the 100 pixels, too few for the default
    // demand, so the search moves on to level 200 and returns 202.
    EXPECT_EQ(outcome.conductorGL, 202);
    EXPECT_EQ(outcome.printed, "Info: Stretching::calcConductorGL -- Conductor GL = 202, Coverage = 1.000000\n");
    // The factor is 240 / 202, about 1.188: 60 becomes 71.3 and is stored as 71, 200 becomes 237.6
    // and is stored as 238.
    EXPECT_TRUE(allPixelsAre(outcome.grey.rowRange(0, 7), 71));
    EXPECT_TRUE(allPixelsAre(outcome.grey.rowRange(7, 10), 238));
    EXPECT_EQ(weights, (Weights{240.0f / 202.0f, 0.0f, 0.0f, 0.0f}));

    // The first peak alone covers 70 %, enough for a lower coverage demand.
    Stretching::Params lenient;
    lenient.conductorCoverage = 0.5;
    Weights unit{1.0f, 0.0f, 0.0f, 0.0f};
    const Outcome first = stretchCapturing(lenient, twoPopulations(), unit);
    EXPECT_EQ(first.conductorGL, 62);
    EXPECT_EQ(first.printed, "");
}

// A host's sink takes the progress lines, each whole, in place of standard
// output; an empty sink gives them back to standard output.
TEST(Stretching, ProgressLinesGoToTheHostsSink)
{
    const std::string line = "Info: Stretching::calcConductorGL -- Conductor GL = 202, Coverage = 1.000000\n";
    std::vector<std::string> lines;
    // The sink holds a reference to the local `lines`, so it has to be removed before this test
    // ends.
    setProgressLineSink([&lines](const std::string& text) { lines.push_back(text); });
    Weights weights{1.0f, 0.0f, 0.0f, 0.0f};
    const Outcome sunk = stretchCapturing(Stretching::Params{}, twoPopulations(), weights);
    setProgressLineSink({});
    EXPECT_EQ(sunk.printed, "");
    EXPECT_EQ(lines, std::vector<std::string>{line});

    Weights again{1.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_EQ(stretchCapturing(Stretching::Params{}, twoPopulations(), again).printed, line);
    // Still one line: after its removal the sink received nothing from the second call.
    EXPECT_EQ(lines, std::vector<std::string>{line});
}

// Calls whose factor leaves the weights alone write a log line.
using StretchingLogTest = WorkDirTest;

TEST_F(StretchingLogTest, ZeroWeightsGiveBlackAndStayZero)
{
    cv::Mat colour(16, 16, CV_8UC3);
    // Zero weights turn any frame black, so random content shows that the result does not depend
    // on the pixels; the fixed seed keeps the frame the same in each run.
    cv::RNG(7).fill(colour, cv::RNG::UNIFORM, 0, 256);
    Weights weights{0.0f, 0.0f, 0.0f, 0.0f};
    const Outcome outcome = stretchCapturing(Stretching::Params{}, colour, weights);

    EXPECT_EQ(outcome.conductorGL, 2);
    EXPECT_TRUE(allPixelsAre(outcome.grey, 0));
    EXPECT_EQ(weights, (Weights{0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(logMessages("stretch"), std::vector<std::string>{"weights kept, factor 120.000000"});
}

TEST_F(StretchingLogTest, FactorsOutsideAQuarterToFourScaleTheImageButKeepTheWeights)
{
    // A uniform grey level g puts the conductor at g + 2; the factor is the
    // target level over that.
    const struct {
        // The rows sit on both sides of the limits, which themselves count as inside: 240 / 60 = 4
        // and 60 / 240 = 0.25 rescale the weights, while 240 / 59 and 60 / 241 do not. The image
        // is scaled in either case, for example 57 * 4.0678 = 231.9, stored as 232.
        int grey;
        int target;
        int stretched;
        const char* kept; // the log message, or null when the weights are rescaled
    } cases[] = {
        {0, 240, 0, "weights kept, factor 120.000000"},
        {57, 240, 232, "weights kept, factor 4.067797"},
        {58, 240, 232, nullptr},
        {238, 60, 60, nullptr},
        {239, 60, 60, "weights kept, factor 0.248963"},
        {253, 240, 238, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.grey);
        Stretching::Params params;
        params.targetConductorGL = c.target;
        Weights weights{third, third, third, 0.0f};
        // The log grows from case to case, so each case compares the number of messages with the
        // count before its own call.
        const auto before = logMessages("stretch").size();
        const Outcome outcome = stretchCapturing(params, uniformColour(cv::Vec3b::all(c.grey)), weights);

        EXPECT_EQ(outcome.conductorGL, c.grey + 2);
        EXPECT_TRUE(allPixelsAre(outcome.grey, c.stretched));
        const float factor = static_cast<float>(c.target) / static_cast<float>(c.grey + 2);
        const float rescaled = c.kept ? third : third * factor;
        EXPECT_EQ(weights, (Weights{rescaled, rescaled, rescaled, 0.0f}));
        const auto messages = logMessages("stretch");
        ASSERT_EQ(messages.size(), before + (c.kept ? 1 : 0));
        if (c.kept) {
            EXPECT_EQ(messages.back(), c.kept);
        }
    }
}

TEST_F(StretchingLogTest, BlankFrameLeavesTheNextBoardAsItWas)
{
    // A board's first stretching, and the same after a black frame on the
    // same weights: the black frame must not change what the board gets.
    const cv::Mat board = twoPopulations();
    Weights fresh{1.0f, 0.0f, 0.0f, 0.0f};
    const Outcome expected = stretchCapturing(Stretching::Params{}, board, fresh);

    Weights weights{1.0f, 0.0f, 0.0f, 0.0f};
    const Outcome blank = stretchCapturing(Stretching::Params{}, uniformColour({0, 0, 0}), weights);
    EXPECT_TRUE(allPixelsAre(blank.grey, 0));
    // The black frame has its conductor at 2 and thus a factor of 120. Had that been multiplied
    // into the weights, the next board would start 120 times too bright.
    EXPECT_EQ(weights, (Weights{1.0f, 0.0f, 0.0f, 0.0f}));
    const Outcome after = stretchCapturing(Stretching::Params{}, board, weights);

    EXPECT_EQ(after.conductorGL, expected.conductorGL);
    EXPECT_EQ(cv::norm(after.grey, expected.grey, cv::NORM_INF), 0.0);
    EXPECT_EQ(weights, fresh);
}

TEST(Stretching, RepeatedCallsStartFromRescaledWeightsAndKeepTheOffset)
{
    // Without an offset, the first call turns 100 into 235 and the second finds 235 + 2 = 237.
    // With offset 20 the first sees 120 and scales the weights by 240 / 122; the second sees 196.7
    // + 20, rounded to 217, hence 219. The offset itself is not scaled, so the second conductor
    // differs from 237.
    const struct {
        float offset;
        int conductorGL[2];
        int grey[2];
    } cases[] = {
        {0.0f, {102, 237}, {235, 238}},
        {20.0f, {122, 219}, {236, 238}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        Weights weights{third, third, third, c.offset};
        for (int call = 0; call < 2; ++call) {
            SCOPED_TRACE(call);
            const float before = weights[0];
            const Outcome outcome = stretchCapturing(Stretching::Params{}, uniformColour({100, 100, 100}), weights);
            EXPECT_EQ(outcome.conductorGL, c.conductorGL[call]);
            EXPECT_TRUE(allPixelsAre(outcome.grey, c.grey[call]));
            const float rescaled = before * (240.0f / static_cast<float>(c.conductorGL[call]));
            EXPECT_EQ(weights, (Weights{rescaled, rescaled, rescaled, c.offset}));
        }
    }
}

TEST(Stretching, UnreachableCoverageFailsAndLeavesEverythingUntouched)
{
    Stretching::Params params;
    // Coverage is a share of the pixels and cannot exceed 1, so no peak meets this demand and the
    // search runs out of histogram.
    params.conductorCoverage = 1.5;
    Weights weights{third, third, third, 0.0f};
    // The outputs start with recognisable values, and the data pointer is kept as well, so that
    // even a reallocation of the grey image before the failure would show.
    cv::Mat grey(3, 3, CV_8UC1, cv::Scalar(9));
    const uchar* greyData = grey.data;
    int conductorGL = -7;

    testing::internal::CaptureStdout();
    try {
        Stretching(params).stretch(uniformColour({100, 100, 100}), weights.data(), grey, conductorGL);
        ADD_FAILURE() << "stretched";
    } catch (const cv::Exception& e) {
        EXPECT_EQ(e.code, cv::Error::StsAssert);
        EXPECT_EQ(e.err, "max_loc.y > 0");
        EXPECT_EQ(e.func, "Stretching::calcHighestPeakOfPanelHist");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Stretching error: invalid Stretching::Params::initRGB");

    EXPECT_EQ(weights, (Weights{third, third, third, 0.0f}));
    EXPECT_EQ(conductorGL, -7);
    EXPECT_EQ(grey.data, greyData);
    EXPECT_TRUE(allPixelsAre(grey, 9));
}

TEST(Stretching, EmptyHistogramHasNoPeak)
{
    // The histogram is passed in directly, since a frame with pixels would fill at least one bin.
    testing::internal::CaptureStdout();
    EXPECT_THROW(Stretching(Stretching::Params{}).calcHighestPeakOfPanelHist(cv::Mat::zeros(256, 1, CV_32F), 0),
                 cv::Exception);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Stretching error: invalid Stretching::Params::initRGB");
}

TEST(Stretching, TwoChannelImageIsRefusedByTheTransform)
{
    Weights weights{third, third, third, 0.0f};
    cv::Mat grey;
    int conductorGL = -1;
    // A matrix of four columns fits three channels plus an offset, or four channels; two channels
    // make cv::transform throw before there is a conductor level to rescale the weights with.
    EXPECT_THROW(Stretching(Stretching::Params{})
                     .stretch(cv::Mat(4, 4, CV_8UC2, cv::Scalar(1, 2)), weights.data(), grey, conductorGL),
                 cv::Exception);
    EXPECT_EQ(weights, (Weights{third, third, third, 0.0f}));
    EXPECT_TRUE(grey.empty());
}

// The stretching as described, on the whole image at once: the reference that
// the banded stretching must equal bit for bit.
Outcome plainStretch(const cv::Mat& colour, Weights& weights)
{
    const Stretching stretching{Stretching::Params{}};
    Outcome outcome;
    // An exception leaves this capture open, and the caller must then collect the output before
    // starting another capture.
    testing::internal::CaptureStdout();
    // The order is turned round to match blue, green, red pixels. With three channels the last
    // coefficient is added as a constant; with four channels cv::transform multiplies it by the
    // fourth channel instead.
    const cv::Matx14d coefficients(weights[2], weights[1], weights[0], weights[3]);
    cv::Mat unscaled;
    // The result keeps the depth of the source, so sums are rounded and clipped here, before the
    // histogram and the scaling see them.
    cv::transform(colour, unscaled, coefficients);
    outcome.conductorGL = stretching.calcConductorGL(stretching.calcPanelHist(unscaled));
    const float factor = 240.0f / static_cast<float>(outcome.conductorGL);
    if (factor >= 0.25f && factor <= 4.0f) {
        weights[2] *= factor;
        weights[1] *= factor;
        weights[0] *= factor;
    }
    // The factor applies to the image even when it was too extreme for the weights.
    unscaled.convertTo(outcome.grey, CV_8U, static_cast<double>(factor));
    outcome.printed = testing::internal::GetCapturedStdout();
    return outcome;
}

// Running the last band first exposes any band that relies on an earlier one having finished.
void runBandsBackwards(int count, const std::function<void(int)>& body)
{
    for (int band = count - 1; band >= 0; --band)
        body(band);
}

// Eight threads claim the bands as they come free; the first error is
// rethrown once all have run.
void runBandsOnThreads(int count, const std::function<void(int)>& body)
{
    std::atomic<int> next{0};
    std::mutex errorMutex;
    std::exception_ptr error;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // The atomic increment hands each index to one thread. Each thread also draws one
            // index past the end, which stops its loop without running a band.
            for (int band = next++; band < count; band = next++) {
                try {
                    // An exception that left a thread's function would end the process, so it is
                    // caught here and the thread goes on with the next band.
                    body(band);
                } catch (...) {
                    const std::lock_guard<std::mutex> guard(errorMutex);
                    if (!error)
                        error = std::current_exception();
                }
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // No lock is needed for this read, because all threads have been joined.
    if (error)
        std::rethrow_exception(error);
}

// A board-like scene: a dark panel, bright tracks and noise on every channel.
cv::Mat boardLike(cv::Size size, int type, cv::RNG& rng)
{
    cv::Mat colour(size, type);
    // The upper bound is exclusive. 16-bit samples reach 299, so some lie above the 8-bit range.
    rng.fill(colour, cv::RNG::UNIFORM, 0, type == CV_16UC3 ? 300 : 256);
    // This view shares the pixels of `colour`, and the product is written back through it, which
    // darkens the left half in place. Rounding the width up keeps the panel from being empty at
    // width 1.
    cv::Mat panel = colour.colRange(0, (size.width + 1) / 2);
    panel = panel * 0.3;
    return colour;
}

// Compares bytes because == would take 0.0 and -0.0 for equal.
bool sameBits(const Weights& a, const Weights& b)
{
    return std::memcmp(a.data(), b.data(), sizeof a) == 0;
}

// Runs 10 images with 15 weight sets and 3 band orders, 450 comparisons in all. Sizes range from a
// single pixel and single long rows to narrow and tall frames, and the random weights may be
// negative, so sums can clip at 0.
TEST(StretchingBands, EqualThePlainWholeImageStretching)
{
    const struct {
        cv::Size size;
        int type;
    } images[] = {{{1, 1}, CV_8UC3},       {{5000, 1}, CV_8UC3},   {{70001, 1}, CV_8UC3}, {{3, 7}, CV_8UC3},
                  {{331, 97}, CV_8UC3},    {{677, 301}, CV_8UC3},  {{513, 1001}, CV_8UC3}, {{2736, 241}, CV_8UC3},
                  {{255, 257}, CV_8UC4},   {{401, 203}, CV_16UC3}};
    const struct {
        const char* name;
        BandLoop bands;
    } loops[] = {{"in turn", runBandsInTurn}, {"backwards", runBandsBackwards}, {"on threads", runBandsOnThreads}};
    // One seeded generator supplies weights first and images afterwards, so adding a weight set or
    // an image changes the random data of what follows it.
    cv::RNG rng(2024);
    std::vector<Weights> weightSets{{third, third, third, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.3f, 0.59f, 0.11f, -12.5f}};
    for (int i = 0; i < 12; ++i)
        weightSets.push_back({rng.uniform(-0.5f, 1.5f), rng.uniform(-0.5f, 1.5f), rng.uniform(-0.5f, 1.5f),
                              rng.uniform(-40.0f, 40.0f)});

    for (const auto& image : images) {
        const cv::Mat colour = boardLike(image.size, image.type, rng);
        for (const Weights& initial : weightSets) {
            Weights expectedWeights = initial;
            const Outcome expected = plainStretch(colour, expectedWeights);
            for (const auto& loop : loops) {
                SCOPED_TRACE(testing::Message() << image.size << " type " << image.type << ", weights " << initial[0]
                                                << " " << initial[1] << " " << initial[2] << " " << initial[3]
                                                << ", bands " << loop.name);
                Weights weights = initial;
                Outcome outcome;
                testing::internal::CaptureStdout();
                Stretching(Stretching::Params{}).stretch(colour, weights.data(), outcome.grey, outcome.conductorGL,
                                                         loop.bands);
                outcome.printed = testing::internal::GetCapturedStdout();

                EXPECT_EQ(outcome.conductorGL, expected.conductorGL);
                EXPECT_TRUE(sameBits(weights, expectedWeights));
                EXPECT_EQ(outcome.printed, expected.printed);
                // Type and size are asserted first, since comparing images of different shape
                // would throw instead of reporting a failure.
                ASSERT_EQ(outcome.grey.type(), CV_8UC1);
                ASSERT_EQ(outcome.grey.size(), expected.grey.size());
                EXPECT_EQ(cv::countNonZero(outcome.grey != expected.grey), 0);
            }
        }
    }
}

TEST(StretchingBands, CoverEveryRowOnce)
{
    for (const cv::Size size : {cv::Size(1, 1), cv::Size(70001, 1), cv::Size(3, 7), cv::Size(677, 301),
                                cv::Size(2736, 1824), cv::Size(1, 100000)}) {
        SCOPED_TRACE(testing::Message() << size);
        const std::vector<cv::Range> bands = rowBands(cv::Mat(size, CV_8UC3));
        ASSERT_FALSE(bands.empty());
        EXPECT_EQ(bands.front().start, 0);
        EXPECT_EQ(bands.back().end, size.height);
        // Non-empty bands that each start where the previous one ends, from row 0 to the height,
        // leave no gap and no overlap.
        for (std::size_t i = 0; i < bands.size(); ++i) {
            EXPECT_LT(bands[i].start, bands[i].end);
            if (i > 0) {
                EXPECT_EQ(bands[i].start, bands[i - 1].end);
            }
        }
    }
}

// The banded stretching fails where the plain one fails, with its error.
TEST(StretchingBands, RefuseWhatThePlainStretchingRefuses)
{
    const cv::Mat images[] = {cv::Mat(), cv::Mat(0, 0, CV_8UC3), cv::Mat(300, 301, CV_8UC2, cv::Scalar(1, 2))};
    for (const cv::Mat& colour : images) {
        SCOPED_TRACE(testing::Message() << colour.size() << " channels " << colour.channels());
        std::string expected, found, expectedPrinted, foundPrinted;
        Weights plainWeights{third, third, third, 0.0f};
        try {
            expectedPrinted = plainStretch(colour, plainWeights).printed;
            ADD_FAILURE() << "the plain stretching took the image";
        } catch (const cv::Exception& e) {
            // Ends the capture that plainStretch left open when it threw; only one capture of
            // standard output can be active, and the next one starts below.
            expectedPrinted = testing::internal::GetCapturedStdout();
            expected = e.what();
        }
        Weights weights{third, third, third, 0.0f};
        cv::Mat grey;
        int conductorGL = -1;
        testing::internal::CaptureStdout();
        try {
            // An error raised inside a band reaches the catch below through the rethrow in
            // runBandsOnThreads.
            Stretching(Stretching::Params{}).stretch(colour, weights.data(), grey, conductorGL, runBandsOnThreads);
            ADD_FAILURE() << "stretched";
        } catch (const cv::Exception& e) {
            found = e.what();
        }
        foundPrinted = testing::internal::GetCapturedStdout();
        // The text of a cv::Exception includes the source position and the failed condition, so
        // equal texts mean that both ways failed at the same check.
        EXPECT_EQ(found, expected);
        EXPECT_EQ(foundPrinted, expectedPrinted);
        EXPECT_EQ(weights, (Weights{third, third, third, 0.0f}));
        EXPECT_TRUE(grey.empty());
    }
}

TEST(StretchingConcurrency, NoUpdateOfOneDataSetIsLost)
{
    // Grey 58 puts the conductor at 60 and doubles the weights; that gives grey
    // 238, the conductor at 240, and halves them again. Serialised calls thus
    // alternate exactly between the two states, while a call that rescales from
    // weights another call has already rescaled leaves the cycle for good.
    constexpr int threadCount = 16;
    constexpr int callsPerThread = 8;
    constexpr int calls = threadCount * callsPerThread;
    Stretching::Params params;
    params.targetConductorGL = 120;
    // With all channels at 60 the sum is 180 - 122 = 58. Doubled weights give 360 - 122 = 238. The
    // factors 2 and 0.5 are exact in floating point, so the cycle gathers no rounding error.
    const Weights initial{1.0f, 1.0f, 1.0f, -122.0f};

    PCBOfflineData data;
    std::copy(initial.begin(), initial.end(), data.rgbWeights);
    const cv::Mat colour(256, 256, CV_8UC3, cv::Scalar::all(60));

    std::promise<void> start;
    const std::shared_future<void> started = start.get_future().share();
    // Sized before the threads start, so each thread appends to its own inner vector without a
    // lock.
    std::vector<std::vector<int>> found(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            // Holds the threads until all have been created, so that their calls overlap as much
            // as possible.
            started.wait();
            const Stretching stretching(params);
            for (int call = 0; call < callsPerThread; ++call) {
                cv::Mat grey;
                int conductorGL = 0;
                stretching.stretch(colour, data, grey, conductorGL);
                found[t].push_back(conductorGL);
            }
        });
    }
    start.set_value();
    for (auto& thread : threads) {
        thread.join();
    }

    std::vector<int> all;
    for (const auto& perThread : found) {
        all.insert(all.end(), perThread.begin(), perThread.end());
    }
    // 16 threads with 8 calls each make 128 calls, so each state must turn up 64 times, whichever
    // thread saw it.
    EXPECT_EQ(std::count(all.begin(), all.end(), 60), calls / 2);
    EXPECT_EQ(std::count(all.begin(), all.end(), 240), calls / 2);
    // An even number of calls ends on a halving, which brings the weights back exactly to where
    // they began.
    EXPECT_EQ((Weights{data.rgbWeights[0], data.rgbWeights[1], data.rgbWeights[2], data.rgbWeights[3]}), initial);
}

} // namespace
