/*
 * Runs pcb-teach and its companion programs as processes of their own and judges them by exit
 * code, by the text on the two output streams and by the folders they leave. The TeachExamplesTest
 * cases share the folder `work` on disk: EverySelfCheckPasses empties and fills it, and the later
 * ones read its goldens or data sets, so on a fresh build tree they need it to have run. The two
 * tables, BadInput and OutCase, each feed one parameterised test that builds its input files, runs
 * the tool once and compares the folder before and after. The last group uses POSIX calls to hold
 * a lock, to stop a running tool halfway and to write across two file systems.
 */
#include "../HeldLock.h"
#include "TestSupport.h"

#include <PCBOfflineDataRef.h>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Source of the board images and of the reference set that make() copies. The goldens do not come
// from here: the tests have the PCB_MAKE_EXAMPLES_PATH program write them.
const fs::path examples = PCB_EXAMPLES_DIR;

// EverySelfCheckPasses gives each of its simultaneous runs a different tag; the tests that run one
// tool at a time leave it empty.
ToolRun teach(const std::vector<std::string>& args, const std::string& tag = "")
{
    return runProgram(PCB_TEACH_PATH, args, tag);
}

// The name serves as file stem and as folder: product-a is taught from goldens/product-a.png into
// product-a, with its report in product-a.png. The two identifiers go in on the command line and
// must come back out of the saved data set.
struct Product {
    std::string name;
    std::string primaryId;
    std::string secondaryId;
};

// The primary identifiers are repeated in the expected verdicts of
// ClassifierNamesEveryExampleBoard, so the two lists have to change together.
const std::vector<Product> products = {
    {"product-a", "PCB-4711", "A"}, {"product-b", "PCB-5820", "B"}, {"product-c", "PCB-6093", "C"}};

// The example products taught from their goldens into the build tree: the
// first test teaches them, the others (which the suite runs after it) read
// what it wrote.
const fs::path work = PCB_TAUGHT_DIR;

// Has no set-up or tear-down of its own, because what the tests share lies on disk. GoogleTest
// runs the tests of a suite in the order they are defined unless told to shuffle, and these depend
// on that order.
class TeachExamplesTest : public ::testing::Test {};

// The example boards lie a few pixels off: a 1 mm (50 px) self-check.
TEST_F(TeachExamplesTest, EverySelfCheckPasses)
{
    // Clears what an earlier run of the suite left. The commands below pass no --force, so a data
    // set still lying there would be refused as not empty.
    fs::remove_all(work);
    fs::create_directories(work);
    // The working folder belongs to the whole process and is inherited by each program started
    // from it. It is set before the first program starts and put back after the last one has
    // ended.
    const fs::path previous = fs::current_path();
    fs::current_path(work);
    // Has to finish before the teaching starts, since each run reads its golden from here. Its
    // exit code is checked further down, once the working folder is restored.
    const ToolRun made = runProgram(PCB_MAKE_EXAMPLES_PATH, {"--goldens", "goldens"});
    // The products are taught side by side, each by its own process.
    std::vector<std::future<ToolRun>> runs;
    // With std::launch::async each run gets its own thread; the default policy could put a run off
    // until get() and so teach them one after another. The captured reference stays valid because
    // `products` lives as long as the program.
    for (const auto& product : products)
        runs.push_back(std::async(std::launch::async, [&product] {
            return teach({"--golden", "goldens/" + product.name + ".png", "--out", product.name, "--kind", "1",
                          "--primary-id", product.primaryId, "--secondary-id", product.secondaryId, "--pixel-size",
                          "0.02", "--max-shift", "1", "--report", product.name + ".png"},
                         "-" + product.name);
        }));
    // Collected in the order the runs were started, whatever order they end in, so done[i] belongs
    // to products[i].
    std::vector<ToolRun> done;
    for (auto& run : runs)
        done.push_back(run.get());
    // Comes before the first ASSERT: a failing ASSERT leaves the test at once, and the tests after
    // it would then start in the wrong folder.
    fs::current_path(previous);
    // Fatal, because without goldens the checks per product would only repeat the same failure.
    ASSERT_EQ(made.exitCode, 0) << made.err;
    for (std::size_t i = 0; i < products.size(); ++i) {
        const Product& product = products[i];
        SCOPED_TRACE(product.name);
        const ToolRun& run = done[i];
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        // The first two texts show that the self-check ran and that it included the golden turned
        // by 180 degrees. The next two are warnings that a well taught product must not bring.
        EXPECT_NE(run.out.find("self-check"), std::string::npos);
        EXPECT_NE(run.out.find("golden turned 180"), std::string::npos);
        EXPECT_EQ(run.out.find("warning: placement"), std::string::npos);
        EXPECT_EQ(run.out.find("not recommended"), std::string::npos);
        EXPECT_TRUE(fs::is_regular_file(work / (product.name + ".png")));
        // Without --quiet the library's progress lines come on standard error, whole.
        const auto lines = splitLines(run.err);
        // Without this check an empty standard error would pass, as the loop below would have
        // nothing to look at.
        EXPECT_FALSE(lines.empty());
        // rfind with position 0 can match at the very start only, so this asks whether the line
        // begins with the text. Two progress messages mixed into one line, or a line broken in
        // two, would show up here.
        for (const std::string& line : lines)
            EXPECT_EQ(line.rfind("Info: Stretching::calcConductorGL -- Conductor GL = ", 0), 0u) << line;
    }
}

// Reads the folders back through loadOfflineData, so it covers the saved files and not just what
// the run printed. Both origins must be zero and the pixel size the one given on the command line.
TEST_F(TeachExamplesTest, DataSetIsInTheGoldensFrame)
{
    for (const auto& product : products) {
        SCOPED_TRACE(product.name);
        const PCBOfflineDataRef data = loadOfflineData(work / product.name);
        EXPECT_EQ(data.primaryId, product.primaryId);
        EXPECT_EQ(data.secondaryId, product.secondaryId);
        EXPECT_EQ(data.status, 1);
        EXPECT_EQ(data.dataObject->referenceOrigin, cv::Point2f(0, 0));
        EXPECT_EQ(data.dataObject->imageOrigin, cv::Point2f(0, 0));
        // The comparison is exact and 0.02 has no exact binary form: a float holding 0.02f,
        // widened to double, does not equal the double 0.02. Hence the f.
        EXPECT_EQ(data.dataObject->classification.referencePixelSize, 0.02f);
        // The runs were given --pixel-size and no --calibration, so this document has to be made
        // from that one number, used for both axes. Comparing parsed JSON leaves spacing and key
        // order out of it.
        EXPECT_EQ(data.dataObject->calibrationJson, nlohmann::json::parse(R"({"pixelSize": [0.02, 0.02]})"));
        EXPECT_EQ(data.dataObject->stationJson["StationGroups"][0]["GroupName"], "UpStation");
        // For comparison, a board that yields 3 targets is reported as not recommended in
        // FewTargetsOrTargetsInOnePartAreNotRecommended.
        EXPECT_GE(data.dataObject->classification.patternTargets.size(), 8u);
        for (const auto& target : data.dataObject->classification.patternTargets) {
            // A uniqueSize smaller than the template in either direction could not contain the
            // template itself.
            EXPECT_GE(target.uniqueSize.width, target.image.cols);
            EXPECT_GE(target.uniqueSize.height, target.image.rows);
        }
        // Parsed from the file directly, to check that the key is there in the manifest itself.
        const auto manifest = nlohmann::json::parse(readText(work / product.name / "dataset.json"));
        EXPECT_TRUE(manifest.contains("notes"));
        EXPECT_TRUE(fs::is_directory(work / product.name / "templates"));
    }
    // Nothing of the work is left beside the data sets.
    for (const auto& entry : fs::directory_iterator(work))
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

// Gives the classifier the three data sets taught above together with four boards, and matches its
// answers by file name, so the order in which it reports them does not matter.
TEST_F(TeachExamplesTest, ClassifierNamesEveryExampleBoard)
{
    const fs::path previous = fs::current_path();
    // The references are passed by bare folder name, which resolves inside `work`. The board paths
    // are built from `examples` and must therefore be valid from this folder too.
    fs::current_path(work);
    std::vector<std::string> args{"--quiet", "--json"};
    for (const auto& product : products) {
        args.push_back("--reference");
        args.push_back(product.name);
    }
    // Keyed by bare file name. Product A appears twice, once shifted and once turned, so that both
    // orientations are covered.
    const std::map<std::string, std::pair<std::string, std::string>> expected = {
        {"a-shifted.png", {"PCB-4711", "upright"}},
        {"a-turned.png", {"PCB-4711", "rotated180"}},
        {"b-upright.png", {"PCB-5820", "upright"}},
        {"c-upright.png", {"PCB-6093", "upright"}}};
    for (const auto& [file, verdict] : expected)
        args.push_back((examples / "boards" / file).string());
    const ToolRun run = runProgram(PCB_CLASSIFY_PATH, args);
    // Restored before the ASSERT below, which may leave the test early.
    fs::current_path(previous);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::size_t lines = 0;
    std::istringstream in(run.out);
    // The output holds one JSON document per line. Each line is parsed by itself and counted in
    // the loop header.
    for (std::string line; std::getline(in, line); ++lines) {
        const auto record = nlohmann::json::parse(line);
        // The record names the image with its folder, while the table has the file name alone.
        const std::string file = fs::path(record["image"].get<std::string>()).filename().string();
        SCOPED_TRACE(file);
        // Fatal, because expected.at() throws for a file name that is not in the table.
        ASSERT_EQ(expected.count(file), 1u);
        EXPECT_EQ(record["verdict"]["primaryId"], expected.at(file).first);
        EXPECT_EQ(record["verdict"]["orientation"], expected.at(file).second);
    }
    // The loop checks just the lines that came; the count notices a board that got no line.
    EXPECT_EQ(lines, expected.size());
}

// ---- Bad input ----

struct BadInput {
    // Also becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    std::vector<std::string> args; // besides --out out and the identifiers
    // In the table, a value that cannot be parsed ends in 2 and a file that cannot be read in 1.
    int exitCode;
    // Compared as a prefix after "pcb-teach: ", so a case may leave the end open: ThreeWeights
    // gives just "--weights: " and accepts whatever follows.
    const char* message;           // the start of the one line on standard error
};

// GoogleTest finds this by the type of its argument, which is why it stands in the same namespace
// as BadInput. Without it a failure would print the raw bytes of the struct.
void PrintTo(const BadInput& input, std::ostream* out)
{
    *out << input.name;
}

// Adds WithParamInterface rather than deriving from TestWithParam, because WorkDirTest already
// brings the GoogleTest base class and a second one would make the fixture ambiguous.
class PcbTeachBadInputTest : public WorkDirTest, public ::testing::WithParamInterface<BadInput> {
protected:
    // Writes every input file for every case, whichever of them the case names. The test lists the
    // folder afterwards, so these files count as present before the run.
    void SetUp() override
    {
        // The override hides the base's version, so it is called by hand, and first, because the
        // files below are written by relative names.
        WorkDirTest::SetUp();
        // The sizes expected in the table follow from these 400 px: 20 mm at 0.05 mm per pixel,
        // 0.4 mm at 0.001 and 2400 mm at 6. In total they are 160000 pixels, more than the 100000
        // that --max-megapixels 0.1 allows.
        cv::Mat colour(400, 400, CV_8UC3, cv::Scalar(40, 110, 60));
        cv::putText(colour, "K7", {150, 220}, cv::FONT_HERSHEY_SIMPLEX, 2.0, cv::Scalar(220, 230, 230), 4);
        cv::imwrite("golden.png", colour);
        // One channel, but the same 400 x 400 px as golden.png, so that FurtherGoldenGrey fails
        // for its colour and not for its size.
        cv::Mat grey;
        cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
        cv::imwrite("grey.png", grey);
        // 40 px a side is less than the 64 px of one template, and differs from golden.png, which
        // FurtherGoldenOfAnotherSize relies on.
        cv::imwrite("tiny.png", cv::Mat(40, 40, CV_8UC3, cv::Scalar(40, 110, 60)));
        // cv::Mat takes rows before columns, so this is 2 px high and 65535 px wide, and the next
        // one the reverse. With 131070 pixels both stay far below the pixel budget. At 0.05 mm per
        // pixel the long side would be about 3.3 m, yet the refusal expected is the one about the
        // template.
        cv::imwrite("thin.png", cv::Mat(2, 65535, CV_8UC3, cv::Scalar(40, 110, 60)));
        cv::imwrite("narrow.png", cv::Mat(65535, 2, CV_8UC3, cv::Scalar(40, 110, 60)));
        // Stops inside the array, so it is not valid JSON; it serves as station document and as
        // calibration. The temporary stream closes at the end of its statement, which puts the
        // text on disk before the tool starts.
        std::ofstream("broken.json") << "{\"pixelSize\": [0.05,";
        // An image by its name alone. It also stands for an existing --out that is not a
        // directory.
        std::ofstream("text.png") << "not a picture";
        // Damaged coded data: a JPEG cut in half with its end marker put
        // back, a PNG with one byte of its image data changed.
        std::vector<uchar> jpeg;
        // Encoded in memory, so that the bytes can be cut before they reach the disk.
        cv::imencode(".jpg", colour, jpeg);
        // Binary mode matters for coded data: in text mode Windows would write an extra byte
        // before each 0x0A.
        std::ofstream("half.jpg", std::ios::binary) << std::string(jpeg.begin(), jpeg.begin() + jpeg.size() / 2)
                                                    << "\xFF\xD9";
        std::vector<uchar> png;
        cv::imencode(".png", colour, png);
        std::string damaged(png.begin(), png.end());
        // find() gives the place of the four letters of the chunk type, so 40 further on lies
        // inside the data, and flipping one bit there leaves the stored CRC wrong. The chunk
        // starts at byte 33, as the table expects: 8 bytes of signature and 25 of the IHDR chunk
        // come first.
        damaged[damaged.find("IDAT") + 40] ^= 0x01;
        std::ofstream("crc.png", std::ios::binary) << damaged;
        // A header of 20000 x 20000 pixels and no image data: refused before decoding.
        std::ofstream("huge.png", std::ios::binary)
            << std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\x4E\x20\0\0\x4E\x20\x08\x02\0\0\0", 29)
            << std::string(4, '\0') << std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
        // A folder that is not empty, for OutNotEmpty, and at the same time a directory passed as
        // a golden.
        fs::create_directories("full");
        std::ofstream("full/keep.txt") << "kept";
    }
};

// Holds every case to the same rule: the given exit code, nothing on standard output, one line on
// standard error, and a folder with the same entries as before.
TEST_P(PcbTeachBadInputTest, OneLineAndNothingWritten)
{
    const std::vector<fs::path> before{fs::directory_iterator("."), fs::directory_iterator()};
    // The common arguments come first and the case's own follow. MalformedKind thus gives --kind
    // twice, and the line it expects names its own value '1x'.
    std::vector<std::string> args{"--kind", "1", "--primary-id", "P"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const ToolRun run = teach(args);
    EXPECT_EQ(run.exitCode, GetParam().exitCode);
    EXPECT_EQ(run.out, "");
    const auto lines = splitLines(run.err);
    // Fatal, because the next check reads lines[0].
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_EQ(lines[0].rfind(std::string("pcb-teach: ") + GetParam().message, 0), 0u) << lines[0];
    std::vector<fs::path> after{fs::directory_iterator("."), fs::directory_iterator()};
    // Entries whose names begin with tool-std appear with the run itself, after `before` was
    // listed, so they are taken out of `after` before comparing.
    after.erase(std::remove_if(after.begin(), after.end(),
                               [](const fs::path& p) { return p.filename().string().rfind("tool-std", 0) == 0; }),
                after.end());
    std::vector<fs::path> expected = before;
    // A directory iterator gives its entries in no set order, so both lists are sorted. They hold
    // the names at the top level only; the file inside `full` is checked by its content below.
    std::sort(after.begin(), after.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected);
    EXPECT_EQ(readText("full/keep.txt"), "kept");
}

// The lambda makes each case selectable by name, for example
// Cases/PcbTeachBadInputTest.OneLineAndNothingWritten/MissingGolden. Some cases name files that
// SetUp does not write, such as c.json and more.png: the clash between the arguments has to be
// reported, not the missing file. Negative values are given as --pixel-size=-0.05, with an equals
// sign, so that the leading minus cannot be taken for the start of another option.
INSTANTIATE_TEST_SUITE_P(
    Cases, PcbTeachBadInputTest,
    ::testing::Values(
        BadInput{"MissingGolden", {"--golden", "none.png", "--out", "out", "--pixel-size", "0.05"}, 1,
                 "cannot read golden 'none.png'"},
        BadInput{"UnreadableGolden", {"--golden", "text.png", "--out", "out", "--pixel-size", "0.05"}, 1,
                 "cannot read golden 'text.png'"},
        BadInput{"GreyGolden", {"--golden", "grey.png", "--out", "out", "--pixel-size", "0.05"}, 1,
                 "golden 'grey.png' is not a colour image"},
        BadInput{"CorruptJpegGolden", {"--golden", "half.jpg", "--out", "out", "--pixel-size", "0.05"}, 1,
                 "cannot read golden 'half.jpg': corrupt (its scan data ends early)"},
        BadInput{"CorruptPngGolden", {"--golden", "crc.png", "--out", "out", "--pixel-size", "0.05"}, 1,
                 "cannot read golden 'crc.png': corrupt (the CRC of chunk IDAT at byte 33 fails)"},
        BadInput{"GoldenBeyondPixelBudget", {"--golden", "huge.png", "--out", "out", "--pixel-size", "0.05"}, 1,
                 "cannot read golden 'huge.png': its header declares 20000 x 20000 pixels, more than the "
                 "100000000 a board image may have"},
        BadInput{"FurtherGoldenBeyondPixelBudget",
                 {"--golden", "golden.png", "--golden", "huge.png", "--out", "out", "--pixel-size", "0.05"}, 1,
                 "cannot read golden 'huge.png': its header declares 20000 x 20000 pixels"},
        BadInput{"GoldenBeyondMaxMegapixels",
                 {"--golden", "golden.png", "--out", "out", "--pixel-size", "0.05", "--max-megapixels", "0.1"}, 1,
                 "cannot read golden 'golden.png': its header declares 400 x 400 pixels, more than the 100000 a "
                 "board image may have"},
        BadInput{"ZeroMaxMegapixels",
                 {"--golden", "golden.png", "--out", "out", "--pixel-size", "0.05", "--max-megapixels", "0"}, 2,
                 "--max-megapixels: must be a positive finite number, got '0'"},
        BadInput{"GoldenSmallerThanATemplate", {"--golden", "tiny.png", "--out", "out", "--pixel-size", "0.05"}, 1,
                 "golden 'tiny.png': the board is smaller than one template"},
        // Shrunk for the board finding, these would keep no pixel.
        BadInput{"GoldenTwoPixelsHigh", {"--golden", "thin.png", "--out", "out", "--pixel-size", "0.05"}, 1,
                 "golden 'thin.png': the board is smaller than one template (64 px)"},
        BadInput{"GoldenTwoPixelsWide", {"--golden", "narrow.png", "--out", "out", "--pixel-size", "0.05"}, 1,
                 "golden 'narrow.png': the board is smaller than one template (64 px)"},
        BadInput{"ZeroPixelSize", {"--golden", "golden.png", "--out", "out", "--pixel-size", "0"}, 2,
                 "--pixel-size: must be a positive finite number, got '0'"},
        BadInput{"NegativePixelSize", {"--golden", "golden.png", "--out", "out", "--pixel-size=-0.05"}, 2,
                 "--pixel-size: must be a positive finite number, got '-0.05'"},
        BadInput{"InfinitePixelSize", {"--golden", "golden.png", "--out", "out", "--pixel-size", "inf"}, 2,
                 "--pixel-size: must be a positive finite number, got 'inf'"},
        BadInput{"NotANumberPixelSize", {"--golden", "golden.png", "--out", "out", "--pixel-size", "nan"}, 2,
                 "--pixel-size: must be a positive finite number, got 'nan'"},
        BadInput{"PixelSizeWithUnit", {"--golden", "golden.png", "--out", "out", "--pixel-size", "0.05mm"}, 2,
                 "--pixel-size: must be a positive finite number, got '0.05mm'"},
        BadInput{"BoardBelow5mm", {"--golden", "golden.png", "--out", "out", "--pixel-size", "0.001"}, 2,
                 "--pixel-size 0.001 mm makes the board 0.4 x 0.4 mm; a board measures 5 mm to 2 m a side"},
        BadInput{"BoardAbove2m", {"--golden", "golden.png", "--out", "out", "--pixel-size", "6"}, 2,
                 "--pixel-size 6 mm makes the board 2400.0 x 2400.0 mm; a board measures 5 mm to 2 m a side"},
        BadInput{"MalformedKind", {"--golden", "golden.png", "--out", "out", "--pixel-size", "0.05", "--kind", "1x"},
                 2, "--kind: expects a 32-bit integer, got '1x'"},
        BadInput{"ThreeWeights",
                 {"--golden", "golden.png", "--out", "out", "--pixel-size", "0.05", "--weights", "0.3,0.5,0.2"}, 2,
                 "--weights: "},
        BadInput{"InfiniteWeight",
                 {"--golden", "golden.png", "--out", "out", "--pixel-size", "0.05", "--weights", "0.3,0.5,inf,0"}, 2,
                 "--weights: must be a finite number, got 'inf'"},
        BadInput{"GoldenIsADirectory", {"--golden", "full", "--out", "out", "--pixel-size", "0.05"}, 1,
                 "cannot read golden 'full': a directory"},
        BadInput{"OutIsAFile", {"--golden", "golden.png", "--out", "text.png", "--pixel-size", "0.05"}, 1,
                 "--out 'text.png' exists and is not a directory; nothing written"},
        BadInput{"OutNotEmpty", {"--golden", "golden.png", "--out", "full", "--pixel-size", "0.05"}, 1,
                 "--out 'full' is not empty (use --force to replace it)"},
        BadInput{"StationNotJson",
                 {"--golden", "golden.png", "--out", "out", "--pixel-size", "0.05", "--station", "broken.json"}, 1,
                 "station document 'broken.json' is not valid JSON"},
        BadInput{"CalibrationNotJson", {"--golden", "golden.png", "--out", "out", "--calibration", "broken.json"}, 1,
                 "calibration 'broken.json' is not valid JSON"},
        BadInput{"NoPixelSize", {"--golden", "golden.png", "--out", "out"}, 2,
                 "give exactly one of --pixel-size and --calibration"},
        BadInput{"BothPixelSizes",
                 {"--golden", "golden.png", "--out", "out", "--pixel-size", "0.05", "--calibration", "c.json"}, 2,
                 "--pixel-size excludes --calibration"},
        BadInput{"NoGolden", {"--out", "out", "--pixel-size", "0.05"}, 2, "--golden is required"},
        BadInput{"FurtherGoldenOfAnotherSize",
                 {"--golden", "golden.png", "--golden", "tiny.png", "--out", "out", "--pixel-size", "0.05"}, 1,
                 "golden 'tiny.png' is 40 x 40 px, the first golden 'golden.png' 400 x 400 px: the goldens of a "
                 "product are images of one camera"},
        BadInput{"FurtherGoldenGrey",
                 {"--golden", "golden.png", "--golden", "grey.png", "--out", "out", "--pixel-size", "0.05"}, 1,
                 "golden 'grey.png' is not a colour image"},
        BadInput{"ExcludeThreeNumbers",
                 {"--golden", "golden.png", "--out", "out", "--pixel-size", "0.05", "--exclude", "1,2,3"}, 2,
                 "--exclude: expects X,Y,W,H, four numbers in mm, got '1,2,3'"},
        BadInput{"ExcludeFiveNumbers",
                 {"--golden", "golden.png", "--out", "out", "--pixel-size", "0.05", "--exclude", "1,2,3,4,5"}, 2,
                 "--exclude: expects X,Y,W,H, four numbers in mm, got '1,2,3,4,5'"},
        BadInput{"ExcludeEmptyField",
                 {"--golden", "golden.png", "--out", "out", "--pixel-size", "0.05", "--exclude", "1,,3,4"}, 2,
                 "--exclude: expects X,Y,W,H, four numbers in mm, got '1,,3,4'"},
        BadInput{"ExcludeWithUnit",
                 {"--golden", "golden.png", "--out", "out", "--pixel-size", "0.05", "--exclude", "1,2,3,4mm"}, 2,
                 "--exclude: expects X,Y,W,H, four numbers in mm, got '1,2,3,4mm'"},
        BadInput{"ExcludeInfinite",
                 {"--golden", "golden.png", "--out", "out", "--pixel-size", "0.05", "--exclude", "1,2,inf,4"}, 2,
                 "--exclude: expects X,Y,W,H, four numbers in mm, got '1,2,inf,4'"},
        BadInput{"ExcludeNegativeCorner",
                 {"--golden", "golden.png", "--out", "out", "--pixel-size", "0.05", "--exclude=-1,2,3,4"}, 2,
                 "--exclude: X and Y must be at least 0 and W and H above 0, got '-1,2,3,4'"},
        BadInput{"ExcludeZeroWidth",
                 {"--golden", "golden.png", "--out", "out", "--pixel-size", "0.05", "--exclude", "1,2,0,4"}, 2,
                 "--exclude: X and Y must be at least 0 and W and H above 0, got '1,2,0,4'"},
        BadInput{"ExcludeWithoutValue", {"--golden", "golden.png", "--out", "out", "--pixel-size", "0.05", "--exclude"},
                 2, "--exclude: 1 required X,Y,W,H missing"},
        // The golden measures 20 x 20 mm at 0.05 mm per pixel.
        BadInput{"ExcludeBeyondTheGolden",
                 {"--golden", "golden.png", "--out", "out", "--pixel-size", "0.05", "--exclude", "20,0,5,5"}, 2,
                 "--exclude 20,0,5,5 lies outside the golden, which measures 20.0 x 20.0 mm"},
        BadInput{"SecondExcludeBeyondTheGolden",
                 {"--golden", "golden.png", "--out", "out", "--pixel-size", "0.05", "--exclude", "1,1,5,5",
                  "--exclude", "0,25,5,5"},
                 2, "--exclude 0,25,5,5 lies outside the golden, which measures 20.0 x 20.0 mm"},
        BadInput{"ReportIsTheGolden",
                 {"--golden", "golden.png", "--out", "out", "--pixel-size", "0.05", "--report", "./golden.png"}, 2,
                 "--report './golden.png' is the golden 'golden.png', which it would overwrite"},
        BadInput{"DistinguishFromTheGolden",
                 {"--golden", "golden.png", "--distinguish-from", "./golden.png", "--out", "out", "--pixel-size",
                  "0.05"},
                 2, "--distinguish-from './golden.png' is the golden 'golden.png': give another product's golden"},
        BadInput{"DistinguishFromAFurtherGolden",
                 {"--golden", "golden.png", "--golden", "more.png", "--distinguish-from", "text.png",
                  "--distinguish-from", "more.png", "--out", "out", "--pixel-size", "0.05"},
                 2, "--distinguish-from 'more.png' is the golden 'more.png'"},
        BadInput{"DistinguishFromWithoutValue",
                 {"--golden", "golden.png", "--out", "out", "--pixel-size", "0.05", "--distinguish-from"}, 2,
                 "--distinguish-from: 1 required IMAGE missing"},
        BadInput{"ReportIsADistinguishFromImage",
                 {"--golden", "golden.png", "--distinguish-from", "grey.png", "--out", "out", "--pixel-size", "0.05",
                  "--report", "grey.png"},
                 2, "--report 'grey.png' is a --distinguish-from image 'grey.png', which it would overwrite"},
        BadInput{"DistinguishFromInsideOut",
                 {"--golden", "golden.png", "--distinguish-from", "out/other.png", "--out", "out", "--pixel-size",
                  "0.05"},
                 1, "--out 'out' holds a --distinguish-from image 'out/other.png'; nothing written"},
        BadInput{"DistinguishFromMissing",
                 {"--golden", "golden.png", "--distinguish-from", "none.png", "--out", "out", "--pixel-size", "0.05"},
                 1, "cannot read golden 'none.png'"},
        BadInput{"DistinguishFromBeyondPixelBudget",
                 {"--golden", "golden.png", "--distinguish-from", "huge.png", "--out", "out", "--pixel-size", "0.05"},
                 1, "cannot read golden 'huge.png': its header declares 20000 x 20000 pixels"},
        BadInput{"DistinguishFromGrey",
                 {"--golden", "golden.png", "--distinguish-from", "grey.png", "--out", "out", "--pixel-size", "0.05"},
                 1, "golden 'grey.png' is not a colour image"}),
    [](const auto& info) { return std::string(info.param.name); });

// A data set that would lose every target to one covered part of the board
// is written, but not recommended: exit 3 and a warning saying why. The
// example golden of product A painted over with its board's plain colour:
// all but two patches (few targets, and the measurement over the rest of
// the board finds no more), all but its top-left corner (targets in one
// part). --quiet drops the library's progress lines.
TEST_F(TeachExamplesTest, FewTargetsOrTargetsInOnePartAreNotRecommended)
{
    // Written by EverySelfCheckPasses, so that test has to come first.
    const cv::Mat golden = cv::imread((work / "goldens" / "product-a.png").string(), cv::IMREAD_COLOR);
    // The pixel at row 3, column 3, near the corner, supplies the plain colour for everything
    // painted over.
    const cv::Scalar plain(golden.at<cv::Vec3b>(3, 3));
    // Builds a new picture of the plain colour and copies the kept rectangles back to where they
    // were, leaving `golden` as it is for the next call. Each rectangle must lie inside the image,
    // or OpenCV throws.
    const auto keeping = [&](const std::vector<cv::Rect>& kept) {
        cv::Mat painted(golden.size(), golden.type(), plain);
        // painted(rect) is a view into this picture with the same size and type as its source, so
        // copyTo writes into the picture itself instead of allocating a new one.
        for (const cv::Rect& rect : kept)
            golden(rect).copyTo(painted(rect));
        return painted;
    };
    // The counts in these texts, 3 targets and 0 more candidates, hold for this golden and these
    // rectangles; a change to either can change them. At 0.02 mm per pixel each patch of "few" is
    // 6 x 5 mm, and the kept corner is 11.2 x 8.4 mm.
    const struct {
        const char* name;
        cv::Mat image;
        const char* warning;
        const char* note;  // why fewer targets than wanted
    } cases[] = {
        {"few", keeping({{100, 100, 300, 250}, {800, 550, 300, 250}}), "warning: only 3 pattern targets",
         "  the strongest candidates gave 3 pattern targets; measured on over the rest of the board (0 more "
         "candidates): the board offers no more unique places that hold out of focus\n"},
        {"corner", keeping({{0, 0, 560, 420}}), "warning: the pattern targets all lie within ",
         "  fewer pattern targets than wanted: no other candidate measured is unique enough and apart from them\n"},
    };
    // A folder of its own, beside the taught examples that other tests look at.
    const fs::path dir = work.parent_path() / "not-recommended";
    // The runs below pass no --force, so data sets left by an earlier run would be refused. `work`
    // must not end in a slash: its parent_path() would then be `work` itself, and this folder
    // would land among the taught examples.
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::string(c.name) + ".png");
        cv::imwrite(file.string(), c.image);
        const fs::path out = dir / (std::string("set-") + c.name);
        const ToolRun run = teach({"--golden", file.string(), "--out", out.string(), "--kind", "1", "--primary-id",
                                   "P", "--pixel-size", "0.02", "--max-shift", "1", "--quiet"});
        // Standard output is attached to the failure message as well, because the reasons for exit
        // 3 are printed there.
        EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
        EXPECT_NE(run.out.find(c.warning), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(c.note), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("written, not recommended"), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
        // Unlike the refusals with exit 1 or 2 in the bad input table, exit 3 still leaves a data
        // set behind.
        EXPECT_TRUE(fs::exists(out / "dataset.json"));
    }
}

// ---- What --out may replace ----

struct OutCase {
    // Used as the test's name too, under the same rules as BadInput::name.
    const char* name;
    // What the folder holds before: "d:DIR", "f:FILE", "j:FILE" (a JSON document), "l:LINK>TARGET",
    // "s:DIR" (a copy of an example data set), "g:" (the example goldens).
    std::vector<std::string> before;
    std::vector<std::string> args;  // besides the identifiers and the pixel size
    int exitCode;
    const char* message;            // the start of the one line on standard error, unless exit 0
    // Empty can stand for "as before" because golden.png is in the folder in every case, so no
    // real listing is empty. A list given here must be sorted, and it also makes the test load the
    // data set in `out`.
    std::vector<std::string> after; // the listing after the run; empty: as before
};

void PrintTo(const OutCase& c, std::ostream* out)
{
    *out << c.name;
}

// Carries out one entry of OutCase::before: a letter, a colon, then the name. Entries are made in
// the order listed, and apart from 'd' none creates missing parent folders, so "d:sub" has to
// stand before "f:sub/keep.txt".
void make(const std::string& entry)
{
    // For "g:" this is the empty string: substr allows a start equal to the length.
    const std::string what = entry.substr(2);
    switch (entry[0]) {
    case 'd':
        fs::create_directories(what);
        break;
    case 'f':
        std::ofstream(what) << "a user's file";
        break;
    case 'j':
        // An empty object is valid JSON, so a case that uses this file is not refused for its
        // syntax.
        std::ofstream(what) << "{}";
        break;
    case 'l':
        // The target comes first in this call: "l:out>set" makes `out` point to `set`. A relative
        // target is looked up from the folder of the link. One case links to a plain file this
        // way, which POSIX does not tell apart from a link to a folder.
        fs::create_directory_symlink(what.substr(what.find('>') + 1), what.substr(0, what.find('>')));
        break;
    case 's':
        fs::copy(examples / "references" / "product-c", what, fs::copy_options::recursive);
        break;
    case 'g':
        // ASSERT_EQ needs a function returning void and leaves make() only; the calling test
        // records the failure and goes on.
        ASSERT_EQ(runProgram(PCB_MAKE_EXAMPLES_PATH, {"--goldens", "goldens"}).exitCode, 0);
        break;
    }
}

class PcbTeachOutTest : public WorkDirTest, public ::testing::WithParamInterface<OutCase> {};

// Sets up the folder a case describes, runs the tool once and checks what became of the folder, so
// it covers both what --force may remove and what it has to leave alone.
TEST_P(PcbTeachOutTest, FilesBeforeAndAfter)
{
    // One plain colour, which is enough for the cases that end in a refusal; the one that must
    // succeed teaches from goldens/product-c.png. At 0.02 mm per pixel it measures 8 mm a side,
    // above the 5 mm minimum.
    cv::Mat golden(400, 400, CV_8UC3, cv::Scalar(40, 110, 60));
    cv::imwrite("golden.png", golden);
    for (const std::string& entry : GetParam().before)
        make(entry);
    // Taken after the case's files are made and before the run, so it is the state that a refusal
    // has to keep.
    const std::vector<std::string> before = folderListing(".");
    std::vector<std::string> args{"--kind", "1", "--primary-id", "C", "--pixel-size", "0.02"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());

    const ToolRun run = teach(args);
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.err;
    // A successful run may print to both streams, so their text is checked for refusals only.
    if (GetParam().exitCode != 0) {
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(splitLines(run.err).size(), 1u) << run.err;
        EXPECT_EQ(run.err.rfind(std::string("pcb-teach: ") + GetParam().message, 0), 0u) << run.err;
    }
    // Checked whatever the exit code: OldSetOfAKilledRunPutBack is refused with exit 1 and still
    // changes the folder.
    EXPECT_EQ(folderListing("."), GetParam().after.empty() ? before : GetParam().after);
    if (!GetParam().after.empty()) {
        // The lists name out/templates/ but not the files in it, so loading the set is what shows
        // that it is complete.
        EXPECT_NO_THROW(loadOfflineData("out"));
    }
}

// The listing of a folder with golden.png and the output of "g:". The order counts, as lists are
// compared element by element: '.' sorts before 's', so golden.png precedes goldens/.
const std::vector<std::string> goldens{"golden.png", "goldens/", "goldens/product-a.png", "goldens/product-b.png",
                                       "goldens/product-c.png"};

// Takes the first list by value, so that the shared constant is not changed, and sorts the result
// because the comparison with the folder listing depends on order.
std::vector<std::string> with(std::vector<std::string> entries, const std::vector<std::string>& more)
{
    entries.insert(entries.end(), more.begin(), more.end());
    std::sort(entries.begin(), entries.end());
    return entries;
}

// A function rather than a list inside the macro below, since preprocessor conditions are not
// allowed among a macro's arguments and some cases depend on the platform.
std::vector<OutCase> outCases()
{
    // Most cases pass --force, to show what it does not override. The names .out.pcb-teach-N
    // imitate the work directory of a run with process number N. 99999999 lies above 4194304, the
    // highest limit Linux allows for process numbers, so no live run there can own that folder.
    std::vector<OutCase> cases{
        OutCase{"WorkingDirectory", {"f:keep.txt"}, {"--golden", "golden.png", "--out", ".", "--force"}, 1,
                "--out '.' names no directory of its own", {}},
        OutCase{"ParentDirectory", {}, {"--golden", "golden.png", "--out", "..", "--force"}, 1,
                "--out '..' names no directory of its own", {}},
        OutCase{"EndsInParent", {"d:sub", "f:sub/keep.txt"}, {"--golden", "golden.png", "--out", "sub/..", "--force"},
                1, "--out 'sub/..' names no directory of its own", {}},
        OutCase{"EndsInDot", {"d:sub", "f:sub/keep.txt"}, {"--golden", "golden.png", "--out", "sub/./", "--force"},
                1, "--out 'sub/./' names no directory of its own", {}},
#ifndef _WIN32
        // Windows grants symbolic links only with a privilege.
        OutCase{"SymbolicLink", {"s:set", "l:out>set"}, {"--golden", "golden.png", "--out", "out", "--force"}, 1,
                "--out 'out' is a symbolic link", {}},
        OutCase{"ReportIsASymbolicLink", {"f:victim.txt", "l:report.png>victim.txt"},
                {"--golden", "golden.png", "--out", "out", "--report", "report.png"}, 1,
                "--report 'report.png' is a symbolic link; nothing written", {}},
#endif
        OutCase{"HoldsTheGolden", {"d:in", "s:in/set"},
                {"--golden", "in/set/templates/pattern-00.png", "--out", "in", "--force"}, 1,
                "--out 'in' holds the golden 'in/set/templates/pattern-00.png'", {}},
        OutCase{"HoldsTheStationDocument", {"s:out", "j:out/station.json"},
                {"--golden", "golden.png", "--out", "out", "--station", "out/station.json", "--force"}, 1,
                "--out 'out' holds the station document 'out/station.json'", {}},
        OutCase{"ReportGoesIntoANewOut", {}, {"--golden", "golden.png", "--out", "out", "--report", "out/report.png"},
                1, "--out 'out' holds the --report file 'out/report.png'; nothing written", {}},
        OutCase{"NotEmpty", {"s:out"}, {"--golden", "golden.png", "--out", "out"}, 1,
                "--out 'out' is not empty (use --force to replace it)", {}},
        OutCase{"ForceOnOthersFiles", {"d:out", "f:out/old.txt"}, {"--golden", "golden.png", "--out", "out", "--force"},
                1, "--out 'out' holds 'old.txt', which is not part of a data set", {}},
        OutCase{"ForceOnADataSetWithAnotherFile", {"s:out", "f:out/templates/notes.txt"},
                {"--golden", "golden.png", "--out", "out", "--force"}, 1,
                "--out 'out' holds 'templates/notes.txt', which is not part of a data set", {}},
        // A killed run moved the old data set aside: the next run puts it
        // back before it looks at --out.
        OutCase{"OldSetOfAKilledRunPutBack", {"d:.out.pcb-teach-99999999", "s:.out.pcb-teach-99999999/previous"},
                {"--golden", "golden.png", "--out", "out"}, 1, "--out 'out' is not empty (use --force to replace it)",
                {"golden.png", "out/", "out/dataset.json", "out/templates/"}},
        OutCase{"ForceReplacesADataSetAndCleansUpAKilledRun",
                {"g:", "s:out", "d:.out.pcb-teach-99999999", "f:.out.pcb-teach-99999999/left.txt"},
                {"--golden", "goldens/product-c.png", "--out", "out", "--max-shift", "1", "--force"}, 0, "",
                with(goldens, {"out/", "out/dataset.json", "out/templates/"})},
    };
#ifdef __linux__
    // /proc is mounted on practically any Linux system, which gives the test a mount point without
    // the rights to create one.
    cases.push_back({"MountPoint", {}, {"--golden", "golden.png", "--out", "/proc", "--force"}, 1,
                     "--out '/proc' is a mount point", {}});
#endif
    return cases;
}

// ValuesIn takes the finished vector, so the cases added for one platform only are included.
INSTANTIATE_TEST_SUITE_P(Cases, PcbTeachOutTest, ::testing::ValuesIn(outCases()),
                         [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32
// ---- Runs side by side, and what changes while one runs ----

using PcbTeachTest = WorkDirTest;

// The arguments that teach example product C from its golden into `out`.
std::vector<std::string> teachProductC(const std::string& out)
{
    // The golden is named relative to the working folder, so make("g:") has to come first. --quiet
    // keeps the library's progress lines off standard error, which two of the tests expect to hold
    // a single line.
    return {"--golden", "goldens/product-c.png", "--out", out, "--kind", "1", "--primary-id", "C",
            "--pixel-size", "0.02", "--max-shift", "1", "--quiet"};
}

// A second run for one --out stops before any work, naming the run that
// holds it: one of the two results would be lost.
TEST_F(PcbTeachTest, OutAnotherRunWritesIsRefusedAtOnce)
{
    make("g:");
    make("s:out");
    // Taken by the test process itself and held until the test ends, so it covers the whole run of
    // the tool. It is taken before the listing, so a lock file counts as part of the state to be
    // kept.
    const HeldLock held(".out.pcb-teach.lock");
    const std::vector<std::string> before = folderListing(".");
    std::vector<std::string> args = teachProductC("out");
    // Without --force the set already in `out` would be a reason of its own to refuse the run.
    args.push_back("--force");
    const ToolRun run = teach(args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    // The whole line is compared, and the process it names is this test, the holder of the lock.
    EXPECT_EQ(splitLines(run.err),
              std::vector<std::string>{"pcb-teach: --out 'out' is being written by another pcb-teach run (process " +
                                       std::to_string(getpid()) + ")"});
    // The refused run must leave the old set and the other run's lock in place and no work
    // directory of its own.
    EXPECT_EQ(folderListing("."), before);
}

// A file a user puts into --out while --force teaches: --out is checked
// again before the old set goes, so the file and the old set stay, and the
// new set is kept in the work directory, which the one line names.
TEST_F(PcbTeachTest, FileAddedToOutDuringTheRunStopsTheReplacement)
{
    make("g:");
    make("s:out");
    // Kept as text, to show at the end that the old set's manifest was not rewritten.
    const std::string manifest = readText("out/dataset.json");
    // Started here with posix_spawn instead of teach(), because the test needs the process number:
    // to stop the run, and to know the name of its work directory.
    const std::string tool = PCB_TEACH_PATH;
    std::vector<std::string> args = teachProductC("out");
    args.insert(args.begin(), tool);
    args.push_back("--force");
    // These pointers refer to the characters inside `args`, so `args` must not change from here
    // until the process is started. By convention the first one is the program itself.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    // The argument array has no count; the null pointer marks its end.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    // Sends the child's standard output (1) and standard error (2) to files. Nothing has to read
    // along while the run is stopped, as it would with pipes.
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "teach-out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "teach-err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    // posix_spawn returns the error number itself and not -1, so 0 is the one good result.
    ASSERT_EQ(posix_spawn(&child, tool.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Its work directory is there once --out was checked; the run is held
    // while the file is added.
    const std::string work = ".out.pcb-teach-" + std::to_string(child);
    int status = 0;
    // Polls every 5 ms until the folder appears or the run ends. With WNOHANG, waitpid returns 0
    // while the child is still running. If the run ended first, waitpid has already collected it,
    // and the kill below fails with its message.
    while (!fs::exists(work) && waitpid(child, &status, WNOHANG) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // SIGSTOP can be neither caught nor ignored, so the tool cannot go on while the file is
    // written.
    ASSERT_EQ(kill(child, SIGSTOP), 0) << "the run ended before its work directory was seen";
    std::ofstream("out/added.txt") << "a user's file";
    kill(child, SIGCONT);
    // Waits for the end of the run. Without WUNTRACED a mere stop is not reported, so `status`
    // describes how it ended.
    ASSERT_EQ(waitpid(child, &status, 0), child);

    // WEXITSTATUS has a meaning only for a process that exited by itself, not for one ended by a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const auto err = readLines("teach-err.txt");
    ASSERT_EQ(err.size(), 1u) << readText("teach-err.txt");
    EXPECT_EQ(err[0].rfind("pcb-teach: --out 'out' holds 'added.txt', which is not part of a data set", 0), 0u)
        << err[0];
    // The line must give the full path although --out was relative. The text stops after the slash
    // because the name of the folder within the work directory is left open.
    const std::string keptIn = "changed while this run went on: nothing replaced; the new data set is kept in '" +
                               (fs::current_path() / work).string() + "/";
    const std::size_t at = err[0].find(keptIn);
    ASSERT_NE(at, std::string::npos) << err[0];
    // The first quote after `at` opens the path and the next one closes it: from "kept in
    // '/t/.out.pcb-teach-42/x' until" this takes /t/.out.pcb-teach-42/x. The quotes around 'out'
    // and 'added.txt' come earlier in the line and are passed over by starting at `at`.
    const std::size_t begin = err[0].find('\'', at) + 1;
    const fs::path kept = err[0].substr(begin, err[0].find('\'', begin) - begin);
    EXPECT_NE(err[0].find("' until the next run for this --out: move what was added to --out away and run again"),
              std::string::npos)
        << err[0];
    EXPECT_EQ(readText("out/dataset.json"), manifest);
    EXPECT_EQ(readText("out/added.txt"), "a user's file");
    // Loading it proves that the kept set is complete, and the identifier that it is the one this
    // run taught.
    EXPECT_EQ(loadOfflineData(kept).primaryId, "C");
    // The lock file must be gone after a failed run too.
    EXPECT_FALSE(fs::exists(".out.pcb-teach.lock"));
}

// A folder on another file system than the working folder, removed with
// what it holds at the end.
class OtherFileSystem {
public:
    // Only forms the name; the folder is made by unusable(). The process number keeps test
    // programs running at the same time apart.
    OtherFileSystem() : dir(fs::path("/dev/shm") / ("pcb-test-" + std::to_string(getpid()))) {}
    // Uses the overload with an error code, since an exception leaving a destructor would end the
    // program. A folder that was never made is no error for remove_all, so a skipped test passes
    // through here as well.
    ~OtherFileSystem()
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // A copy would delete the folder while the other object still uses it.
    OtherFileSystem(const OtherFileSystem&) = delete;
    OtherFileSystem& operator=(const OtherFileSystem&) = delete;

    // Why it cannot stand for another file system here; empty when it can.
    std::string unusable() const
    {
        struct stat shm {};
        struct stat work {};
        // Creates the folder as a side effect, so this has to be called before `dir` is used.
        // create_directory returns false for a folder that already exists, which therefore counts
        // as unusable too.
        if (stat("/dev/shm", &shm) != 0 || !fs::create_directory(dir))
            return "no /dev/shm to stand for another file system";
        // st_dev identifies the file system. With equal numbers a plain rename would work between
        // the two folders, and the test would prove nothing.
        if (stat(".", &work) != 0 || work.st_dev == shm.st_dev)
            return "/dev/shm and the temporary folder are one file system here";
        return "";
    }

    const fs::path dir;
};

// The report picture is written beside its own destination, not moved
// there from the work directory beside --out.
TEST_F(PcbTeachTest, ReportOnAnotherFileSystemThanOut)
{
    // Declared first, so it is destroyed last, and its folder goes even when a check fails or the
    // test is skipped.
    const OtherFileSystem other;
    if (const std::string why = other.unusable(); !why.empty())
        GTEST_SKIP() << why;
    make("g:");
    // The data set goes to the other file system while the report, named relatively below, stays
    // in the working folder.
    std::vector<std::string> args = teachProductC((other.dir / "set").string());
    args.insert(args.end(), {"--report", "report.png"});
    const ToolRun run = teach(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // imread returns an empty image for a file that is missing or cannot be decoded, so this
    // covers both.
    EXPECT_FALSE(cv::imread("report.png").empty());
    EXPECT_EQ(loadOfflineData(other.dir / "set").primaryId, "C");
    // Neither a work directory nor a lock may remain beside the data set, nor, as the next check
    // shows, a half-written picture beside the report.
    EXPECT_EQ(folderListing(other.dir), (std::vector<std::string>{"set/", "set/dataset.json", "set/templates/"}));
    EXPECT_EQ(folderListing("."), (std::vector<std::string>{"goldens/", "goldens/product-a.png", "goldens/product-b.png",
                                                            "goldens/product-c.png", "report.png"}));
}
#endif

} // namespace
