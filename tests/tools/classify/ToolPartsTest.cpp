// The parts of pcb-classify: overlay geometry and drawing, directory
// expansion, JSON lines read back, the run tally, the report page, the
// pixel budget of the images read at once and the split of jobs and threads.
#include "ImageJobs.h"
#include "ImageList.h"
#include "JsonLines.h"
#include "Overlay.h"
#include "PassDetails.h"
#include "PixelBudget.h"
#include "ResultTable.h"
#include "RunReport.h"
#include "RunTally.h"
#include "TestSupport.h"
#include "VerdictWhy.h"

#include <PCBProductNumberClassifier.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path examples = PCB_EXAMPLES_DIR;

TargetFacts target(std::int32_t state, std::int32_t attempts)
{
    TargetFacts facts;
    facts.state = state;
    facts.attempts = attempts;
    facts.expectedLoc = {100, 60};
    facts.offset = {14, -9};
    facts.searchRect = {60, 40, 180, 140};
    facts.searchedInWindow = state != TargetFacts::Pending || attempts > 0;
    facts.templateSize = {64, 48};
    return facts;
}

} // namespace

TEST(OverlayGeometry, MarksPerFinalState)
{
    const struct {
        const char* name;
        TargetFacts facts;
        TargetOutcome outcome;
        cv::Rect2d window, found;
    } cases[] = {
        // Searched: the window (full resolution, as every window) and the
        // found place, the template at expectedLoc + offset, halved.
        {"matched", target(TargetFacts::Matched, 0), TargetOutcome::Matched, {30, 20, 90, 70}, {57, 25.5, 32, 24}},
        {"discarded", target(TargetFacts::Discarded, 1), TargetOutcome::Discarded, {30, 20, 90, 70},
         {57, 25.5, 32, 24}},
        {"exhausted", target(TargetFacts::Exhausted, 3), TargetOutcome::Exhausted, {30, 20, 90, 70},
         {57, 25.5, 32, 24}},
        {"searched, not accepted", target(TargetFacts::Pending, 1), TargetOutcome::NotAccepted, {30, 20, 90, 70},
         {57, 25.5, 32, 24}},
        // Searched once, then selected again but not searched since: the
        // selection's window, halved as well.
        {"selected again since its search", [] {
             TargetFacts again = target(TargetFacts::Pending, 1);
             again.searchedInWindow = false;
             return again;
         }(), TargetOutcome::NotAccepted, {30, 20, 90, 70}, {57, 25.5, 32, 24}},
        // Never searched: the selection's window, halved too.
        {"never searched", target(TargetFacts::Pending, 0), TargetOutcome::NeverSearched, {30, 20, 90, 70}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TargetMarks marks = targetMarks(c.facts, 2);
        EXPECT_EQ(marks.outcome, c.outcome);
        EXPECT_EQ(targetOutcome(c.facts), c.outcome);
        EXPECT_EQ(marks.window, c.window);
        EXPECT_EQ(marks.found, c.found);
    }
}

// --details and Python show a window as they always have: in search-image
// pixels when a search ran in it, else at full resolution, also for a target
// selected again after a search (or whose window lay wholly outside the image).
TEST(PassDetailsWindow, SearchImagePixelsOnceSearchedIn)
{
    const struct {
        const char* name;
        TargetFacts facts;
        cv::Rect window;
    } cases[] = {
        {"matched", target(TargetFacts::Matched, 0), {30, 20, 90, 70}},
        {"searched, not accepted", target(TargetFacts::Pending, 1), {30, 20, 90, 70}},
        {"never searched", target(TargetFacts::Pending, 0), {60, 40, 180, 140}},
        {"selected again since its search", [] {
             TargetFacts outside = target(TargetFacts::Exhausted, 3);
             outside.searchedInWindow = false;
             return outside;
         }(), {60, 40, 180, 140}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shownWindow(c.facts, 2), c.window);
        PassFacts pass;
        pass.targets = {c.facts};
        const nlohmann::ordered_json line = passDetails("board.png", pass);
        EXPECT_EQ(line["targets"][0]["window"],
                  nlohmann::ordered_json({c.window.x, c.window.y, c.window.width, c.window.height}));
    }
}

// A target the record holds (its window inside the frame) is drawn solid; one
// whose window reached beyond the frame, dotted: its window's top edge has gaps.
TEST(OverlayGeometry, TargetsTheRecordLeavesOutAreDotted)
{
    for (const double insideRatio : {1.0, 0.6}) {
        SCOPED_TRACE(insideRatio);
        PassFacts pass;
        pass.searchScale = 2;
        // On a black image a lit pixel is a drawn mark. The image is as wide as the panel asked
        // for below, 200 pixels, so the marks keep their search-image coordinates.
        pass.searchImage = cv::Mat(200, 200, CV_8UC1, cv::Scalar(0));
        pass.targets.push_back(target(TargetFacts::Matched, 1));
        pass.targets.back().insideRatio = insideRatio;
        const cv::Mat picture = drawPassPanel(pass, 200).picture;
        cv::Mat edge;
        // One row of pixels along the window's top edge at y = 20. The window covers x from 30 to
        // 119 and the strip 34 to 113, which keeps it clear of the corners, where the side edges
        // would light pixels in either style.
        cv::cvtColor(picture(cv::Rect(34, 20, 80, 1)), edge, cv::COLOR_BGR2GRAY);
        // Solid means that the whole strip is lit, so both sides are true for 1.0 and false for
        // 0.6. The check after it rules out a missing edge, which would otherwise pass as a dotted
        // one.
        EXPECT_EQ(cv::countNonZero(edge) == edge.cols, insideRatio >= 1.0);
        EXPECT_GT(cv::countNonZero(edge), 0);
    }
}

TEST(OverlayGeometry, SecondLookMarksFollowThePlacement)
{
    // A quarter turn clockwise on screen about the reference origin, moved by (100, 0).
    PassFacts pass;
    pass.searchScale = 2;
    for (const cv::Point at : {cv::Point(0, 0), cv::Point(20, 0)}) {
        pass.targets.push_back(target(TargetFacts::Exhausted, 3));
        pass.targets.back().expectedLoc = at;
        pass.targets.back().templateSize = {10, 10};
    }
    pass.targets[1].secondLook = {true, true, 0.9, {200.0f, 100.0f}};
    pass.secondLook.turnDegrees = 90.0;
    pass.secondLook.shift = {100.0, 0.0};
    pass.secondLook.toImage = cv::Matx23d(0, -1, 100, 1, 0, 0);
    EXPECT_TRUE(secondLookMarks(pass).area.empty());

    pass.secondLook.ran = true;
    const SecondLookMarks marks = secondLookMarks(pass);
    const auto expectNear = [](const std::vector<cv::Point2d>& corners, const std::vector<cv::Point2d>& expected) {
        ASSERT_EQ(corners.size(), expected.size());
        for (std::size_t i = 0; i < corners.size(); ++i)
            EXPECT_LT(cv::norm(corners[i] - expected[i]), 1e-9) << i;
    };
    // The targets span (0, 0)-(30, 10) of the reference; the search image is half size.
    expectNear(marks.area, {{50, 0}, {50, 15}, {45, 15}, {45, 0}});
    ASSERT_EQ(marks.found.size(), 1u);
    expectNear(marks.found[0], {{102.5, 47.5}, {102.5, 52.5}, {97.5, 52.5}, {97.5, 47.5}});
}

class ExampleOverlayTest : public WorkDirTest {};

// The places drawn for the matched targets of a board are where the
// templates are: each half-size template correlates strongly with the
// search image there, and lies inside the window drawn around it.
TEST_F(ExampleOverlayTest, MatchedTargetsAreDrawnOnTheirTemplates)
{
    const PCBOfflineDataRef product = loadOfflineData(examples / "references" / "product-a");
    PCBProductNumberClassifier classifier({product});
    std::vector<PassFacts> passes;
    std::vector<PassPanel> panels;
    // The observer is called while classify runs. Copying PassFacts copies the cv::Mat header but
    // shares its pixels, so the search image is cloned to stay as it was until the checks below
    // read it.
    classifier.setPassObserver([&](const PassFacts& pass) {
        passes.push_back(pass);
        passes.back().searchImage = pass.searchImage.clone();
        panels.push_back(drawPassPanel(pass, 400));
    });
    for (const char* board : {"a-shifted.png", "a-turned.png"}) {
        SCOPED_TRACE(board);
        // The observer appends, so without this the second board would see four passes and use the
        // first board's panels.
        passes.clear();
        panels.clear();
        const ClassificationVerdict verdict = chooseVerdict(decodeClassificationResult(
            classifier.classify(cv::imread((examples / "boards" / board).string(), cv::IMREAD_COLOR))));
        ASSERT_EQ(passes.size(), 2u);
        const cv::Mat overlay = drawOverlay(panels[0], panels[1], 0, &verdict, "record");
        // The third letter of the file name tells the boards apart: 's' in a-shifted.png, found in
        // the first pass, and 't' in a-turned.png, found in the second.
        const PassFacts& found = passes[board[2] == 't' ? 1 : 0];
        const auto& patterns = product.dataObject->classification.patternTargets;
        int drawn = 0;
        for (std::size_t t = 0; t < patterns.size(); ++t) {
            const TargetFacts& facts = found.targets[t];
            if (facts.state != TargetFacts::Matched)
                continue;
            SCOPED_TRACE(t);
            ++drawn;
            const TargetMarks marks = targetMarks(facts, found.searchScale);
            // Truncated to whole pixels to cut a region from the search image: a place at 25.5 is
            // read from row 25. The correlation limit leaves room for that half pixel.
            const cv::Rect place(cv::Point(static_cast<int>(marks.found.x), static_cast<int>(marks.found.y)),
                                 cv::Size(static_cast<int>(marks.found.width), static_cast<int>(marks.found.height)));
            EXPECT_EQ(marks.found & marks.window, marks.found);
            cv::Mat halfTemplate;
            // Resized to the exact size of the region, the template fits in one position only, so
            // matchTemplate returns a single value: the score at the drawn place itself, not the
            // best one near it.
            cv::resize(patterns[t].image, halfTemplate, place.size(), 0, 0, cv::INTER_AREA);
            cv::Mat response;
            cv::matchTemplate(found.searchImage(place), halfTemplate, response, cv::TM_CCOEFF_NORMED);
            EXPECT_GT(response.at<float>(0, 0), 0.85f);
        }
        // Without a lower limit the loop could skip every target as unmatched and still pass.
        EXPECT_GE(drawn, 8);
        // Two panels of 400 pixels, the gap between them, titles and legend.
        EXPECT_EQ(overlay.cols, 808);
        EXPECT_EQ(overlay.type(), CV_8UC3);
    }
}

// Borderline: the share within 0.1 of the minimum share (0.5) or the margin
// within 0.1 of the minimum margin (0.25), on either side, named or not.
TEST(VerdictWhy, BorderlineWithinATenthOfEitherMinimum)
{
    // Rows with a share of 1.0 isolate the margin; in the rows from 0.39 to 0.61 the share
    // decides, because margins that high are already more than 0.1 away from 0.25. The limits
    // themselves count as borderline, 0.4 and 0.6 for the share, 0.15 and 0.35 for the margin; a
    // hundredth further out does not.
    const struct {
        double score, margin;
        bool borderline;
    } cases[] = {
        {1.0, 1.0, false},   {0.5, 0.5, true},  {0.6, 0.6, true},  {0.61, 0.61, false}, {0.4, 0.4, true},
        {0.39, 0.39, false}, {1.0, 0.35, true}, {1.0, 0.36, false}, {1.0, 0.15, true},  {1.0, 0.14, false},
        {0.0, 0.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "share " << c.score << ", margin " << c.margin);
        ClassificationVerdict verdict;
        verdict.score = c.score;
        verdict.margin = c.margin;
        // Pass scores must be present: without them the answer is false whatever the share, as the
        // last check shows.
        verdict.scores.resize(2);
        EXPECT_EQ(borderline(verdict), c.borderline);
    }
    // A record that was not classified has no passes, so nothing lies near the rule.
    ClassificationVerdict unscored;
    unscored.score = 0.5;
    EXPECT_FALSE(borderline(unscored));
}

TEST(VerdictWhy, PassCountsSayWhetherAnyTargetWasInTheFrame)
{
    // The last two numbers are the targets found and counted. A count of zero gives words, which
    // keeps a pass without targets apart from one that found none of its six.
    EXPECT_EQ(passCounts({0.5, 0.8, 3, 6}), "3 of 6 found");
    EXPECT_EQ(passCounts({0.0, 0.4, 0, 6}), "0 of 6 found");
    EXPECT_EQ(passCounts({}), "no target in the frame");
}

// The table's found column is each pass's found of counted, and a borderline
// verdict says so on its line.
TEST(VerdictWhy, TableShowsFoundOfCountedAndBorderline)
{
    ClassificationResult result;
    result.status = ClassificationResult::Classified;
    result.candidates.push_back({"PCB-4711", "A", {0.9f, 0.8f, 0.75f, 0.3f, 0.2f}, {}});
    ClassificationVerdict verdict;
    verdict.primaryId = "PCB-4711";
    verdict.secondaryId = "A";
    verdict.orientation = "upright";
    verdict.candidate = 0;
    verdict.score = 0.6; // within 0.1 of the minimum share
    verdict.margin = 0.6;
    // One candidate with its two passes, each as share, mean, found and counted: 3 / 5 = 0.6. The
    // second pass counted nothing, which the table shows as 0/0 with dashes.
    verdict.scores = {{{0.6, 0.59, 3, 5}, {0.0, 0.0, 0, 0}}};
    std::ostringstream table;
    writeTable(table, "a.png", result, verdict);
    const std::string text = table.str();
    EXPECT_NE(text.find("  PCB-4711/A       3/5   0.590   0.200       0/0       -       -   upright\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("verdict:  PCB-4711/A upright (score 0.600, margin 0.600) borderline\n"), std::string::npos)
        << text;
}

class ImageListTest : public WorkDirTest {};

// Arguments keep their order, and a directory is replaced on the spot by its own images. Names
// decide, not contents: files holding just 'x' are listed, notes.txt is not. The inner folder is
// not entered, and folder.png is left out as a directory.
TEST_F(ImageListTest, DirectoryStandsForItsImagesSortedByName)
{
    fs::create_directories("boards/inner");
    for (const char* file : {"boards/b.png", "boards/A.JPG", "boards/c.tiff", "boards/notes.txt",
                             "boards/inner/d.png", "other/b.png"}) {
        fs::create_directories(fs::path(file).parent_path());
        std::ofstream(file) << "x";
    }
    fs::create_directory("boards/folder.png");
    fs::create_directory("empty");
    // The second file with the stem b becomes b-2, which keeps the names distinct. An empty
    // directory yields one entry with an error, while a missing file passes without one: whether a
    // path can be read is not settled here.
    const auto inputs = expandImageArguments({"other/b.png", "boards", "empty", "missing.png"});
    const struct {
        std::string path, name, error;
    } expected[] = {
        {"other/b.png", "b", ""},
        {(fs::path("boards") / "A.JPG").string(), "A", ""},
        {(fs::path("boards") / "b.png").string(), "b-2", ""},
        {(fs::path("boards") / "c.tiff").string(), "c", ""},
        {"empty", "empty", "holds no image files"},
        {"missing.png", "missing", ""},
    };
    ASSERT_EQ(inputs.size(), std::size(expected));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(inputs[i].path, expected[i].path);
        EXPECT_EQ(inputs[i].name, expected[i].name);
        EXPECT_EQ(inputs[i].error, expected[i].error);
    }
    // One underscore for each replaced character, so the colon and the quote after it give two in
    // a row.
    EXPECT_EQ(fileSafe("PCB 47/11:\"a\""), "PCB_47_11__a_");
}

// Every UTF-8 character is kept, every byte outside one escaped: stray
// continuation bytes, sequences cut short, overlong forms, surrogates and
// code points above U+10FFFF.
TEST(ImageList, ReadablePathEscapesWhatIsNotUtf8)
{
    const struct {
        const char* path;
        const char* readable;
    } cases[] = {
        {"boards/a.png", "boards/a.png"},
        {"pr\xC3\xBC" "fung \xE2\x82\xAC \xF0\x9D\x84\x9E.png", "pr\xC3\xBC" "fung \xE2\x82\xAC \xF0\x9D\x84\x9E.png"},
        {"\xED\x9F\xBF \xEE\x80\x80 \xF4\x8F\xBF\xBF", "\xED\x9F\xBF \xEE\x80\x80 \xF4\x8F\xBF\xBF"},
        {"caf\xE9.jpg", "caf\\xE9.jpg"},
        {"\x80\xBF.png", "\\x80\\xBF.png"},
        {"cut\xE2\x82", "cut\\xE2\\x82"},
        {"\xE2\x82.png", "\\xE2\\x82.png"},
        {"\xC0\xAF \xC1\xBF \xE0\x9F\xBF \xF0\x8F\xBF\xBF",
         "\\xC0\\xAF \\xC1\\xBF \\xE0\\x9F\\xBF \\xF0\\x8F\\xBF\\xBF"},
        {"\xED\xA0\x80\xED\xBF\xBF", "\\xED\\xA0\\x80\\xED\\xBF\\xBF"},
        {"\xF4\x90\x80\x80 \xF5\x80 \xFF", "\\xF4\\x90\\x80\\x80 \\xF5\\x80 \\xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.readable);
        EXPECT_EQ(readablePath(c.path), c.readable);
    }
}

namespace {

// Candidate 0 points at the first candidate of the result. Score, margin and pass scores keep
// their defaults until a test sets them.
ClassificationVerdict named(const char* primaryId, const char* secondaryId, const char* orientation)
{
    ClassificationVerdict verdict;
    verdict.primaryId = primaryId;
    verdict.secondaryId = secondaryId;
    verdict.orientation = orientation;
    verdict.candidate = 0;
    return verdict;
}

} // namespace

// Images held in the budget, asked for out of order by threads as jobs do:
// never beyond the budget but for one image alone, each in the images'
// order, and a closed budget wakes every wait.
TEST(PixelBudget, HoldsImagesInTheirOrderWithinTheBudget)
{
    const std::vector<std::uint64_t> pixels = {4, 3, 7, 12, 0, 5, 6, 1, 10, 2};
    PixelBudget budget(10);
    std::mutex mutex;
    std::uint64_t held = 0, most = 0;
    std::size_t images = 0;
    std::vector<std::thread> jobs;
    for (std::size_t i = pixels.size(); i-- > 0;)
        jobs.emplace_back([&, i] {
            ASSERT_TRUE(budget.hold(i, pixels[i]));
            {
                const std::lock_guard lock(mutex);
                ++images;
                held += pixels[i];
                // Twelve pixels may be held only alone.
                EXPECT_TRUE(held <= 10 || held == pixels[i]) << "image " << i << " beside others, " << held;
                most = std::max(most, held);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            {
                const std::lock_guard lock(mutex);
                held -= pixels[i];
            }
            budget.release(pixels[i]);
        });
    for (std::thread& job : jobs)
        job.join();
    EXPECT_EQ(images, pixels.size());
    EXPECT_EQ(most, 12u);

    // An image that would fit waits while one before it does not.
    PixelBudget turns(10);
    ASSERT_TRUE(turns.hold(0, 8));
    std::atomic<bool> secondHeld = false, thirdHeld = false;
    std::thread third([&] { thirdHeld = turns.hold(2, 1); });
    std::thread second([&] { secondHeld = turns.hold(1, 5); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(secondHeld);
    EXPECT_FALSE(thirdHeld) << "the third image held before the second";
    turns.release(8);
    second.join();
    third.join();
    EXPECT_TRUE(secondHeld && thirdHeld);

    PixelBudget full(10);
    ASSERT_TRUE(full.hold(0, 8));
    std::thread waiting([&] { EXPECT_FALSE(full.hold(1, 8)); });
    full.close();
    waiting.join();
    EXPECT_FALSE(full.hold(2, 0));
}

class JobSplitTest : public WorkDirTest {};

// A PNG file's signature and header: all that the split reads of a board.
void writePngHeader(const std::string& file, std::uint32_t width, std::uint32_t height)
{
    std::string bytes = "\x89PNG\r\n\x1a\n";
    bytes += std::string("\0\0\0\x0dIHDR", 8);
    for (const std::uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += static_cast<char>(value >> shift & 0xff);
    bytes += std::string("\x08\x02\0\0\0", 5);
    std::ofstream(file, std::ios::binary) << bytes;
}

// The jobs a run asks for share the threads out, no more jobs than images;
// left open under fixed weights, the split follows the size the first image's
// header declares that says one, and takes a board of unknown size for a
// large one.
TEST_F(JobSplitTest, FollowsTheOptionsOrTheFirstBoardsSize)
{
    writePngHeader("small.png", 1280, 960);
    writePngHeader("scene.png", 5472, 3648);
    writePngHeader("medium.png", 4000, 3000);
    std::ofstream("unknown.tif") << "II*";
    const struct {
        const char* name;
        int jobs; // --jobs; 0 when not given
        WeightsPolicy weights;
        std::vector<std::string> images; // the first ones; then small boards, 20 in all but for `few`
        int threads;
        JobSplit split;
        bool few = false;
    } cases[] = {
        {"given, threads shared", 4, WeightsPolicy::Fixed, {"scene.png"}, 15, {4, 3}},
        {"given, more than threads", 32, WeightsPolicy::Fixed, {}, 15, {20, 1}},
        {"one given", 1, WeightsPolicy::Fixed, {}, 15, {1, 15}},
        {"weights not fixed", 0, WeightsPolicy::EveryCall, {}, 15, {1, 15}},
        {"small boards", 0, WeightsPolicy::Fixed, {"small.png", "scene.png"}, 15, {15, 1}},
        {"large boards", 0, WeightsPolicy::Fixed, {"scene.png"}, 15, {3, 5}},
        {"first sized one decides", 0, WeightsPolicy::Fixed, {"missing.png", "unknown.tif"}, 15, {15, 1}},
        {"no size declared", 0, WeightsPolicy::Fixed, {"unknown.tif", "missing.png"}, 15, {1, 15}, true},
        {"one thread", 0, WeightsPolicy::Fixed, {}, 1, {1, 1}},
        {"threads left over", 0, WeightsPolicy::Fixed, {"medium.png"}, 15, {7, 2}},
        {"fewer images than jobs", 0, WeightsPolicy::Fixed, {"small.png", "small.png", "small.png"}, 15, {3, 5}, true},
        {"fewer images than given", 8, WeightsPolicy::Fixed, {"small.png", "small.png"}, 15, {2, 7}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClassifyOptions options;
        options.jobs = c.jobs;
        options.weights = c.weights;
        std::vector<std::string> images = c.images;
        if (!c.few)
            images.resize(20, "small.png");
        const JobSplit split = jobSplit(options, expandImageArguments(images), c.threads);
        EXPECT_EQ(split.jobs, c.split.jobs);
        EXPECT_EQ(split.threads, c.split.threads);
    }
}

TEST(JsonLines, ReadBackAsWritten)
{
    ClassificationResult result;
    result.kind = 3;
    result.status = ClassificationResult::Classified;
    // Quotes that JSON must escape, and both ends of the 32-bit range. The lowest is written as a
    // difference because 2147483648 does not fit an int.
    result.metadata = {"lot \"7\"", -2147483647 - 1, 2147483647};
    const float smallest = std::numeric_limits<float>::denorm_min();
    result.candidates = {{"PCB-4711", "A", {0.1f, 1.0f, smallest, std::numeric_limits<float>::quiet_NaN()}, {}},
                         {"PCB-5820", "", {}, {0.7f, -0.25f}}};
    const ImageLine record = readJsonLine(jsonLineText(jsonRecord("a b.png", result, chooseVerdict(result), "record")));
    EXPECT_EQ(record.image, "a b.png");
    EXPECT_EQ(record.error, "");
    EXPECT_EQ(record.result.kind, 3);
    EXPECT_EQ(record.result.status, ClassificationResult::Classified);
    EXPECT_EQ(record.result.metadata.text, result.metadata.text);
    EXPECT_EQ(record.result.metadata.number0, result.metadata.number0);
    EXPECT_EQ(record.result.metadata.number1, result.metadata.number1);
    ASSERT_EQ(record.result.candidates.size(), 2u);
    const std::vector<float>& values = record.result.candidates[0].originValues;
    ASSERT_EQ(values.size(), 4u);
    // NaN is not equal to itself, so the vectors cannot be compared whole: three values must
    // return exactly, and the fourth is checked on its own.
    EXPECT_EQ(std::vector<float>(values.begin(), values.begin() + 3), std::vector<float>({0.1f, 1.0f, smallest}));
    EXPECT_TRUE(std::isnan(values[3])); // written as null
    EXPECT_EQ(record.result.candidates[1].secondaryId, "");
    EXPECT_EQ(record.result.candidates[1].rotatedValues, std::vector<float>({0.7f, -0.25f}));

    const ImageLine error = readJsonLine(jsonLineText(jsonError("gone.png", "cannot read image: no such file")));
    EXPECT_EQ(error.image, "gone.png");
    EXPECT_EQ(error.error, "cannot read image: no such file");
}

// A verdict that names no product still counts as classified and goes under none; a failure counts
// as an image only, hence 5 + 1 = 6 done. The summary lists each product and orientation in the
// order they first came, with none at the end.
TEST(RunTally, CountsVerdictsPerProductAndOrientation)
{
    RunTally tally;
    EXPECT_EQ(tally.summary(), "images 0, classified 0, failed 0; none 0");
    tally.addVerdict(named("PCB-1", "A", "upright"));
    tally.addVerdict(named("PCB-2", "", "rotated180"));
    tally.addVerdict(named("PCB-1", "A", "rotated180"));
    tally.addVerdict(ClassificationVerdict{});
    tally.addFailure();
    tally.addVerdict(named("PCB-1", "A", "upright"));
    EXPECT_EQ(tally.done(), 6u);
    // The orientations are joined here: 2 upright and 1 turned make 3 for PCB-1/A. An empty
    // secondary identifier leaves out the slash.
    EXPECT_EQ(tally.productCounts(), "PCB-1/A 3, PCB-2 1, none 1");
    EXPECT_EQ(tally.summary(), "images 6, classified 5, failed 1; PCB-1/A upright 2, PCB-2 rotated180 1, "
                               "PCB-1/A rotated180 1, none 1");
}

class RunReportTest : public WorkDirTest {};

TEST_F(RunReportTest, PageListsImagesWithoutVerdictFirstAndFetchesNothing)
{
    ReportRow good;
    good.image = "boards/a&b.png";
    good.result.status = ClassificationResult::Classified;
    good.result.candidates.push_back({"PCB-<1>", "A", {0.9f}, {0.2f}});
    good.verdict = named("PCB-<1>", "A", "upright");
    good.verdict.scores.push_back({{1.0, 0.9, 1, 1}, {0.0, 0.2, 0, 1}});
    good.thumbnail = "thumbnails/a b.jpg";
    good.overlays = {"overlays/a.0.PCB-1.png"};
    ReportRow none;
    none.image = "boards/belt.png";
    none.result.status = ClassificationResult::Classified;
    none.thumbnail = "thumbnails/belt.jpg";
    ReportRow failed;
    failed.image = "missing.png";
    failed.error = "cannot read image: no such file";
    // Named at a share of 0.55, within 0.1 of the minimum; its turned pass had no target in the frame.
    ReportRow nearly = good;
    nearly.image = "boards/nearly.png";
    nearly.verdict.score = 0.55;
    nearly.verdict.margin = 0.55;
    nearly.verdict.scores = {{{0.55, 0.8, 11, 20}, {0.0, 0.0, 0, 0}}};
    // The rows go in as run order, with good in front, so its later place on the page proves the
    // regrouping.
    writeReport(".", "images 4", {good, none, failed, nearly});

    const std::string page = readText("index.html");
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("http"), std::string::npos);
    EXPECT_EQ(page.find("<1>"), std::string::npos) << "text must be escaped";
    EXPECT_NE(page.find("boards/a&amp;b.png"), std::string::npos);
    EXPECT_NE(page.find("PCB-&lt;1&gt;/A upright"), std::string::npos);
    EXPECT_NE(page.find("src=\"thumbnails/a%20b.jpg\""), std::string::npos);
    EXPECT_NE(page.find("href=\"overlays/a.0.PCB-1.png\""), std::string::npos);
    // The class named marks the cell of the pass that the verdict names, here the upright one. A
    // cell shows share and mean before the counts.
    EXPECT_NE(page.find("<td class=\"num named\">1.00 / 0.90 <span class=\"counts\">1 of 1 found</span></td>"
                        "<td class=\"num\">0.00 / 0.20 <span class=\"counts\">0 of 1 found</span></td>"),
              std::string::npos);
    EXPECT_NE(page.find("<td class=\"num\">0.00 / 0.00 <span class=\"counts\">no target in the frame</span></td>"),
              std::string::npos);
    EXPECT_NE(page.find("<td class=\"verdict\">PCB-&lt;1&gt;/A upright (borderline)</td>"), std::string::npos);

    // The images without a verdict come in a first list, then every image in run order.
    const auto first = [&](const std::string& text) { return page.find(text); };
    // Searches again from one character after the first hit, which gives the place in the full
    // list of an image that the first list holds too.
    const auto second = [&](const std::string& text) { return page.find(text, page.find(text) + 1); };
    EXPECT_LT(first("boards/belt.png"), first("missing.png"));
    EXPECT_LT(first("missing.png"), first("boards/a&amp;b.png"));
    EXPECT_LT(first("boards/a&amp;b.png"), second("boards/belt.png"));
    EXPECT_LT(second("boards/belt.png"), second("missing.png"));
    EXPECT_NE(page.find("cannot read image: no such file"), std::string::npos);
    // The borderline verdict is listed first too, amber rather than red.
    EXPECT_LT(first("boards/nearly.png"), first("boards/a&amp;b.png"));
    EXPECT_LT(page.find("<tr class=\"borderline\">"), first("boards/nearly.png"));
    EXPECT_LT(first("<tr class=\"borderline\">"), first("boards/a&amp;b.png"));
    EXPECT_NE(second("<tr class=\"borderline\">"), std::string::npos);
}

// A page written while the run goes on says that it shows only part of the
// run; the page of the whole run does not. Neither leaves a file beside it.
TEST_F(RunReportTest, PageOfARunCutShortSaysSo)
{
    ReportRow failed;
    failed.image = "missing.png";
    failed.error = "cannot read image: no such file";
    // The last argument is the size of the whole run, here 3 for one row. Without it the page
    // counts as complete.
    writeReport(".", "images 1", {failed}, 3);
    EXPECT_NE(readText("index.html").find("This run was cut short: the page shows 1 of 3 images."), std::string::npos);
    writeReport(".", "images 1", {failed});
    EXPECT_EQ(readText("index.html").find("cut short"), std::string::npos);
    // Names starting with DebugMessage are passed over; anything else beside the page, such as a
    // temporary copy of it, fails the comparison.
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator("."))
        if (entry.path().filename().string().rfind("DebugMessage", 0) != 0)
            files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"index.html"});
}

namespace {

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

} // namespace

// A long run's report: the first rows of both lists on index.html, the rest
// on pages of a fixed length that index.html links to, each page linking to
// the one before and after it. Every image is on exactly one page of all
// images, and one needing attention on one of the attention pages too; no
// page holds more rows than a page takes, however many images come.
TEST_F(RunReportTest, LongRunIsSplitIntoPagesOfBoundedLength)
{
    constexpr std::size_t pageRows = 3;
    constexpr std::size_t images = 11;
    RunReport report(".", images, pageRows);
    const auto rowsOn = [](const std::string& page) { return occurrences(page, "<td class=\"image\">"); };
    for (std::size_t i = 1; i <= images; ++i) {
        ReportRow row;
        row.image = "board-" + std::to_string(i) + ".png";
        if (i % 2 == 0)
            row.error = "cannot read image: no such file";
        else
            row.result.status = ClassificationResult::Classified; // without a verdict: attention too
        if (i % 4 == 1)
            row.verdict = named("PCB-1", "", "upright");
        report.add(row);
        report.write("images " + std::to_string(i));
        // Written as the run goes on, every page stays within its length.
        for (const auto& entry : fs::directory_iterator(".")) {
            if (entry.path().extension() == ".html") {
                EXPECT_LE(rowsOn(readText(entry.path())), 2 * pageRows) << entry.path() << " after " << i;
            }
        }
        if (i == 7) {
            EXPECT_NE(readText("index.html").find("This run was cut short: the pages show 7 of 11 images."),
                      std::string::npos);
        }
    }

    const std::string index = readText("index.html");
    EXPECT_EQ(index.find("cut short"), std::string::npos);
    EXPECT_NE(index.find("<h2>All images, in run order (11)</h2>"), std::string::npos);
    EXPECT_NE(index.find("<p class=\"pages\">Further pages: <a href=\"images-2.html\">4 to 6</a> <a "
                         "href=\"images-3.html\">7 to 9</a> <a href=\"images-4.html\">10 to 11</a></p>"),
              std::string::npos);
    // Boards 2 to 11 but 5 and 9 need attention: eight rows, on index.html and attention-2 and -3.
    EXPECT_NE(index.find("Not recognised, borderline or failed (8)"), std::string::npos);
    EXPECT_NE(index.find("<a href=\"attention-3.html\">7 to 8</a>"), std::string::npos);
    EXPECT_FALSE(fs::exists("images-5.html"));
    EXPECT_FALSE(fs::exists("attention-4.html"));

    std::string allPages = index.substr(index.find("<h2>All images"));
    std::string attentionPages = index.substr(0, index.find("<h2>All images"));
    for (std::size_t page = 2; page <= 4; ++page)
        allPages += readText("images-" + std::to_string(page) + ".html");
    for (std::size_t page = 2; page <= 3; ++page)
        attentionPages += readText("attention-" + std::to_string(page) + ".html");
    for (std::size_t i = 1; i <= images; ++i) {
        SCOPED_TRACE(i);
        const std::string cell = "<td class=\"image\">board-" + std::to_string(i) + ".png</td>";
        EXPECT_EQ(occurrences(allPages, cell), 1u);
        EXPECT_EQ(occurrences(attentionPages, cell), i == 1 || i == 5 || i == 9 ? 0u : 1u);
    }
    // Rows keep their run numbers; each page links back and on, the last one only back.
    const std::string second = readText("images-2.html");
    EXPECT_NE(second.find("<td class=\"num\">4</td>"), std::string::npos);
    EXPECT_NE(second.find("<h2>All images, in run order, 4 to 6</h2>"), std::string::npos);
    EXPECT_NE(second.find("<a href=\"index.html\">report</a> &middot; <a href=\"index.html\">previous page</a> "
                          "&middot; <a href=\"images-3.html\">next page</a>"),
              std::string::npos);
    const std::string last = readText("images-4.html");
    EXPECT_NE(last.find("<a href=\"images-3.html\">previous page</a></p>"), std::string::npos);
    EXPECT_EQ(last.find("next page"), std::string::npos);
    EXPECT_EQ(rowsOn(last), 2u);
    EXPECT_EQ(last.find("<script"), std::string::npos);
}

TEST_F(RunReportTest, UnwritablePlaceIsAnError)
{
    std::ofstream("a-file") << "x";
    const std::string start = "cannot write report '" + (fs::path("a-file") / "index.html").string() + "': ";
#ifdef _WIN32
    try {
        writeReport("a-file", "", {});
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind(start, 0), 0u) << e.what();
    }
#else
    // The line says why, in the system's words.
    EXPECT_THROW_MSG(writeReport("a-file", "", {}), std::runtime_error, start + std::strerror(ENOTDIR));
#endif
}
