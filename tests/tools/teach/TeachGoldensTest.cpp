// pcb-teach taught from several goldens, other physical boards of one
// product, with regions excluded, and beside another product that shares
// most of its look. The boards are four of the corpus board ecc83_pp
// (boards/make_boards.py made them): its golden and three other instances,
// each lying a little elsewhere; the look-alike products are drawn.

#include "TeachTestBoards.h"
#include "TestSupport.h"

#include <PCBOfflineDataRef.h>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path boards = PCB_TEACH_BOARDS_DIR;

std::string board(int n)
{
    return (boards / ("ecc83-" + std::to_string(n) + ".png")).string();
}

// 0.1 mm per pixel; the boards lie within 2 mm of each other.
std::vector<std::string> teachArgs(const std::vector<std::string>& goldens, const std::string& out)
{
    std::vector<std::string> args;
    for (const std::string& golden : goldens) {
        args.push_back("--golden");
        args.push_back(golden);
    }
    for (const char* arg : {"--kind", "1", "--primary-id", "ECC83", "--pixel-size", "0.1", "--max-shift", "2",
                            "--quiet", "--out"})
        args.emplace_back(arg);
    args.push_back(out);
    return args;
}

ToolRun teach(const std::vector<std::string>& goldens, const std::string& out,
              const std::vector<std::string>& more = {})
{
    std::vector<std::string> args = teachArgs(goldens, out);
    args.insert(args.end(), more.begin(), more.end());
    return runProgram(PCB_TEACH_PATH, args);
}

nlohmann::json notesOf(const std::string& dataSet)
{
    return nlohmann::json::parse(readText(fs::path(dataSet) / "dataset.json"))["notes"];
}

// Every target's template rectangle, full-resolution pixels of the first golden.
std::vector<cv::Rect> targetRects(const std::string& dataSet)
{
    const PCBOfflineDataRef data = loadOfflineData(dataSet);
    std::vector<cv::Rect> rects;
    for (const auto* list : {&data.dataObject->classification.patternTargets,
                             &data.dataObject->classification.secondaryPatternTargets})
        for (const auto& target : *list)
            rects.emplace_back(target.location, target.image.size());
    return rects;
}

// A serial-number label stuck on the board's plain bottom-right corner: a
// printed code and the number, both different on every board.
const cv::Rect label(394, 404, 105, 63);

cv::Mat labelled(int n)
{
    cv::Mat image = cv::imread(board(n), cv::IMREAD_COLOR);
    cv::rectangle(image, label, cv::Scalar::all(235), cv::FILLED);
    cv::RNG rng(static_cast<std::uint64_t>(n));
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            if (rng.uniform(0, 2) == 1)
                cv::rectangle(image, cv::Rect(400 + 5 * i, 410 + 5 * j, 5, 5), cv::Scalar::all(20), cv::FILLED);
    const std::string number = std::to_string(104711 + 98765 * n);
    cv::putText(image, "SN", {448, 426}, cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar::all(30), 1, cv::LINE_AA);
    cv::putText(image, number.substr(0, 3), {446, 443}, cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar::all(30), 1,
                cv::LINE_AA);
    cv::putText(image, number.substr(3), {446, 460}, cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar::all(30), 1,
                cv::LINE_AA);
    return image;
}

bool overlaps(const std::vector<cv::Rect>& rects, const cv::Rect& region)
{
    for (const cv::Rect& rect : rects)
        if (!(rect & region).empty())
            return true;
    return false;
}

class TeachGoldensTest : public WorkDirTest {};

TEST_F(TeachGoldensTest, OtherBoardsKeepOnlyTargetsThatMatchOnEach)
{
    const ToolRun run = teach({board(1), board(2), board(3)}, "set");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("further goldens, registered onto the first:"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("self-check of golden 2 '" + board(2) + "' on the first's frame:"), std::string::npos);
    EXPECT_NE(run.out.find("self-check of golden 3 '" + board(3) + "' on the first's frame:"), std::string::npos);
    EXPECT_EQ(run.out.find("warning:"), std::string::npos) << run.out;

    // Where make_boards.py laid the boards (halved): the frame's centre
    // moved by (18, -11) px and turned by 0.35 degrees, and by (-14, 15) px
    // and -0.3 degrees.
    const nlohmann::json notes = notesOf("set");
    const struct {
        double x, y, degrees;
    } lays[] = {{18, -11, 0.35}, {-14, 15, -0.3}};
    ASSERT_EQ(notes["furtherGoldens"].size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i + 2);
        const auto& further = notes["furtherGoldens"][i];
        EXPECT_EQ(further["golden"], board(static_cast<int>(i) + 2));
        EXPECT_NEAR(further["shift"][0].get<double>(), lays[i].x, 1.0);
        EXPECT_NEAR(further["shift"][1].get<double>(), lays[i].y, 1.0);
        EXPECT_NEAR(further["turnDegrees"].get<double>(), lays[i].degrees, 0.1);
        EXPECT_GE(further["targetsAgreeing"].get<int>(), 3);
    }
    // Each target's score and margin on each golden, all of them targets.
    ASSERT_GE(notes["patternTargets"].size(), 4u);
    for (const auto& target : notes["patternTargets"]) {
        SCOPED_TRACE(target.dump());
        ASSERT_EQ(target["onGoldens"].size(), 3u);
        double lowestMargin = 1.0;
        for (const auto& onGolden : target["onGoldens"]) {
            EXPECT_GE(onGolden["peak"].get<double>(), 0.7);
            EXPECT_GE(onGolden["margin"].get<double>(), 0.15);
            lowestMargin = std::min(lowestMargin, onGolden["margin"].get<double>());
        }
        EXPECT_EQ(target["margin"].get<double>(), lowestMargin);
    }

    // The line's view: every golden as it lies, and a fourth board the
    // teacher never saw, turned too, named with every target it searched.
    cv::Mat turned;
    cv::rotate(cv::imread(board(4), cv::IMREAD_COLOR), turned, cv::ROTATE_180);
    cv::imwrite("turned-4.png", turned);
    const ToolRun classified = runProgram(PCB_CLASSIFY_PATH, {"--quiet", "--json", "--reference", "set", board(1),
                                                              board(2), board(3), board(4), "turned-4.png"});
    ASSERT_EQ(classified.exitCode, 0) << classified.err;
    const auto lines = splitLines(classified.out);
    ASSERT_EQ(lines.size(), 5u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto record = nlohmann::json::parse(lines[i]);
        SCOPED_TRACE(record["image"].get<std::string>());
        EXPECT_EQ(record["verdict"]["orientation"], i == 4 ? "rotated180" : "upright");
        for (const auto& score : record["candidates"][0][i == 4 ? "rotatedValues" : "originValues"])
            EXPECT_GE(score.get<double>(), 0.7);
    }
}

// A serial-number label, different on every board: one golden alone takes a
// target on it (the label is the most unique place there is), which every
// other board of the product then fails. Several goldens leave it out, and
// so does --exclude, alone or beside another region.
TEST_F(TeachGoldensTest, NoTargetOnALabelThatDiffersPerBoard)
{
    for (int n = 1; n <= 3; ++n)
        cv::imwrite("labelled-" + std::to_string(n) + ".png", labelled(n));
    // In mm at 0.1 mm per pixel: the label with a millimetre around it, and
    // the place of the first golden's strongest target.
    const cv::Rect aroundTheLabel(384, 394, 125, 83);
    const cv::Rect strongest(300, 90, 80, 80);
    const struct {
        const char* name;
        std::vector<std::string> goldens;
        std::vector<std::string> excludes;
        std::vector<cv::Rect> free; // no target may overlap these: the label, or each excluded region's pixels
    } cases[] = {
        {"several goldens", {"labelled-1.png", "labelled-2.png", "labelled-3.png"}, {}, {label}},
        {"label excluded", {"labelled-1.png"}, {"38.4,39.4,12.5,8.3"}, {aroundTheLabel}},
        {"two regions excluded", {"labelled-1.png"}, {"38.4,39.4,12.5,8.3", "30,9,8,8"}, {aroundTheLabel, strongest}},
        // Up to the golden's edge and beyond it: the part within the golden counts.
        {"region reaching beyond the golden", {"labelled-1.png"}, {"38.4,39.4,40,40"}, {{384, 394, 218, 151}}},
    };
    const ToolRun alone = teach({"labelled-1.png"}, "alone");
    ASSERT_EQ(alone.exitCode, 0) << alone.out << alone.err;
    ASSERT_TRUE(overlaps(targetRects("alone"), label)) << "one golden takes no target on the label\n" << alone.out;
    ASSERT_TRUE(overlaps(targetRects("alone"), strongest)) << alone.out;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = std::string("set-") + c.name;
        std::vector<std::string> more;
        for (const std::string& region : c.excludes) {
            more.push_back("--exclude");
            more.push_back(region);
        }
        const ToolRun run = teach(c.goldens, out, more);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        const std::vector<cv::Rect> rects = targetRects(out);
        EXPECT_GE(rects.size(), 4u);
        for (const cv::Rect& region : c.free)
            EXPECT_FALSE(overlaps(rects, region)) << region << "\n" << run.out;
        const nlohmann::json excluded = notesOf(out).value("excluded", nlohmann::json::array());
        ASSERT_EQ(excluded.size(), c.excludes.size());
        for (std::size_t i = 0; i < excluded.size(); ++i) {
            const cv::Rect& pixels = c.free[i];
            EXPECT_EQ(excluded[i]["pixels"], nlohmann::json::array({pixels.x, pixels.y, pixels.width, pixels.height}));
        }
    }
}

// The report hatches an excluded region in magenta, over the board, and no
// target's frame lies in it.
TEST_F(TeachGoldensTest, ReportHatchesTheExcludedRegion)
{
    const ToolRun run = teach({board(1)}, "set", {"--exclude", "38.4,39.4,12.5,8.3", "--report", "report.png"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const cv::Mat report = cv::imread("report.png", cv::IMREAD_COLOR);
    const cv::Mat golden = cv::imread(board(1), cv::IMREAD_COLOR);
    ASSERT_EQ(report.cols, golden.cols);
    const auto magentaShare = [&](const cv::Rect& region) {
        cv::Mat magenta;
        cv::inRange(report(region), cv::Scalar(200, 0, 200), cv::Scalar(255, 80, 255), magenta);
        return double(cv::countNonZero(magenta)) / region.area();
    };
    const cv::Rect inside(390, 400, 110, 70);
    EXPECT_GT(magentaShare(inside), 0.08) << "the region is not hatched";
    EXPECT_LT(magentaShare(inside), 0.5) << "the hatching hides the board";
    EXPECT_EQ(magentaShare({100, 100, 200, 200}), 0.0) << "magenta outside the region";
}

// Goldens that are not other boards of one product lying upright: one clear
// line, nothing written.
TEST_F(TeachGoldensTest, GoldensThatCannotBeTaughtTogether)
{
    const cv::Mat second = cv::imread(board(2), cv::IMREAD_COLOR);
    cv::imwrite("cropped.png", second(cv::Rect(0, 0, second.cols - 10, second.rows)));
    cv::Mat turned;
    cv::rotate(second, turned, cv::ROTATE_180);
    cv::imwrite("turned.png", turned);
    cv::imwrite("belt.png", cv::Mat(second.size(), CV_8UC3, cv::Scalar(58, 62, 60)));
    const std::string size = std::to_string(second.cols) + " x " + std::to_string(second.rows) + " px";
    const std::string cropped = std::to_string(second.cols - 10) + " x " + std::to_string(second.rows) + " px";
    const struct {
        const char* name;
        std::string golden;
        std::string message;
    } cases[] = {
        {"another size", "cropped.png",
         "golden 'cropped.png' is " + cropped + ", the first golden '" + board(1) + "' " + size +
             ": the goldens of a product are images of one camera"},
        {"turned by 180 degrees", "turned.png",
         "golden 2 'turned.png' cannot be registered onto the first '" + board(1) + "': "},
        {"no board", "belt.png",
         "golden 2 'belt.png' cannot be registered onto the first '" + board(1) + "': 0 of its "},
        {"missing", "none.png", "cannot read golden 'none.png': "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = teach({board(1), c.golden, board(3)}, "set");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        const auto lines = splitLines(run.err);
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_EQ(lines[0].rfind("pcb-teach: " + c.message, 0), 0u) << lines[0];
        EXPECT_FALSE(fs::exists("set"));
    }
}

// Two products that share most of their look, the other's board lying
// elsewhere in its frame and turned: taught with --distinguish-from its
// golden, the targets that tell them apart (both places of the first's own
// look among them) come first, and the notes and the summary say of each
// target whether it does, by its best score on the other golden. Without
// the option the notes say nothing of it.
TEST_F(TeachGoldensTest, TargetsTellALookAlikeProductApart)
{
    using namespace teach_test_boards;
    cv::Mat first, other;
    cv::cvtColor(boardWith({sharedLook, ownLook}), first, cv::COLOR_GRAY2BGR);
    cv::cvtColor(otherProductsBoard(), other, cv::COLOR_GRAY2BGR);
    cv::imwrite("first.png", first);
    cv::imwrite("other.png", other);
    const auto teachFirst = [](const std::string& out, const std::vector<std::string>& more) {
        std::vector<std::string> args{"--golden", "first.png", "--kind", "1", "--primary-id", "FIRST", "--pixel-size",
                                      "0.1", "--max-shift", "1", "--targets", "4", "--quiet", "--out", out};
        args.insert(args.end(), more.begin(), more.end());
        return runProgram(PCB_TEACH_PATH, args);
    };
    // Exit 3 too: the drawn board's low-contrast placement may go unrecognised.
    const ToolRun run = teachFirst("set", {"--distinguish-from", "other.png"});
    ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 3) << run.out << run.err;

    const nlohmann::json notes = notesOf("set");
    std::vector<nlohmann::json> targets = notes["patternTargets"];
    targets.insert(targets.end(), notes["secondaryPatternTargets"].begin(), notes["secondaryPatternTargets"].end());
    const std::vector<cv::Rect> rects = targetRects("set");
    ASSERT_EQ(rects.size(), targets.size());
    std::size_t tellingApart = 0;
    bool matchedOneYet = false;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE(targets[i].dump());
        ASSERT_EQ(targets[i]["onOtherProducts"].size(), 1u);
        const double best = targets[i]["onOtherProducts"][0]["bestScore"];
        const bool tellsApart = targets[i]["onOtherProducts"][0]["tellsApart"];
        EXPECT_EQ(tellsApart, best <= 0.7);
        if (onAny(rects[i], sharedLook, true)) {
            EXPECT_FALSE(tellsApart) << "a target on the shared look";
        }
        if (onAny(rects[i], ownLook)) {
            EXPECT_TRUE(tellsApart) << "a target on the first's own look";
        }
        EXPECT_FALSE(matchedOneYet && tellsApart) << "picked after a target that matches on the other golden";
        matchedOneYet = matchedOneYet || !tellsApart;
        tellingApart += tellsApart ? 1 : 0;
    }
    for (const Scatter& scatter : ownLook)
        EXPECT_TRUE(std::any_of(rects.begin(), rects.end(), [&](const cv::Rect& r) { return r.contains(scatter.centre); }))
            << "no target on the first's own look at " << scatter.centre << "\n" << run.out;
    EXPECT_EQ(notes["distinguishFrom"], nlohmann::json::parse(R"([{"golden": "other.png", "targetsTellingApart": )" +
                                                              std::to_string(tellingApart) + R"(, "targets": )" +
                                                              std::to_string(targets.size()) + "}]"));
    EXPECT_NE(run.out.find("told apart from 'other.png' (d1): by " + std::to_string(tellingApart) + " of the " +
                           std::to_string(targets.size()) + " targets\n"),
              std::string::npos)
        << run.out;

    const ToolRun alone = teachFirst("alone", {});
    ASSERT_TRUE(alone.exitCode == 0 || alone.exitCode == 3) << alone.out << alone.err;
    const std::string manifest = readText("alone/dataset.json");
    EXPECT_EQ(manifest.find("distinguishFrom"), std::string::npos);
    EXPECT_EQ(manifest.find("onOtherProducts"), std::string::npos);
    EXPECT_EQ(alone.out.find("told apart"), std::string::npos);
}

// A set taught from one golden is the set pcb-teach wrote before it took
// several: the copy in one-golden/product-a is what it wrote for the example
// product A (make-examples --goldens goldens; pcb-teach --golden
// goldens/product-a.png --out product-a --kind 1 --primary-id PCB-4711
// --secondary-id A --pixel-size 0.02 --max-shift 1). The manifest is compared
// byte for byte but for the tool's version, the templates pixel for pixel.
TEST_F(TeachGoldensTest, OneGoldenTeachesTheSetItTaughtBefore)
{
    ASSERT_EQ(runProgram(PCB_MAKE_EXAMPLES_PATH, {"--goldens", "goldens"}).exitCode, 0);
    const ToolRun run = runProgram(PCB_TEACH_PATH, {"--golden", "goldens/product-a.png", "--out", "product-a", "--kind",
                                                    "1", "--primary-id", "PCB-4711", "--secondary-id", "A",
                                                    "--pixel-size", "0.02", "--max-shift", "1", "--quiet"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const fs::path before = fs::path(PCB_TEACH_ONE_GOLDEN_DIR) / "product-a";
    const auto withoutVersion = [](const fs::path& manifest) {
        std::vector<std::string> lines = readLines(manifest);
        const auto isVersion = [](const std::string& line) { return line.find("\"tool\": ") != std::string::npos; };
        lines.erase(std::remove_if(lines.begin(), lines.end(), isVersion), lines.end());
        return lines;
    };
    EXPECT_EQ(withoutVersion("product-a/dataset.json"), withoutVersion(before / "dataset.json"));
    EXPECT_EQ(folderListing("product-a"), folderListing(before));
    for (const auto& entry : fs::directory_iterator(before / "templates")) {
        SCOPED_TRACE(entry.path().filename());
        const cv::Mat expected = cv::imread(entry.path().string(), cv::IMREAD_UNCHANGED);
        const fs::path file = "product-a/templates" / entry.path().filename();
        const cv::Mat taught = cv::imread(file.string(), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(taught.size(), expected.size());
        ASSERT_EQ(taught.type(), expected.type());
        EXPECT_EQ(cv::countNonZero(taught != expected), 0);
    }
}

} // namespace
