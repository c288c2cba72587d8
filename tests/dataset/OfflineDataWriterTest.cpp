/*
 * Checks that saveOfflineData writes a data set which loadOfflineData reads back unchanged, and
 * that it refuses bad input without touching the disk. One deliberately awkward data set, built by
 * richDataSet, feeds both halves: the round trip and manifest tests save it as it is, and each
 * refusal case spoils one thing in it, or in the target directory, before saving. The comparison
 * helpers check floats by their bits and templates pixel by pixel. Paths are relative, so the
 * tests rely on the working directory their fixture sets up.
 */
#include <PCBOfflineDataRef.h>

#include "TestSupport.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstring>
#include <functional>
#include <fstream>
#include <limits>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A template of the given size with pixels drawn from `seed`.
cv::Mat greyTemplate(cv::Size size, std::uint64_t seed)
{
    cv::Mat image(size, CV_8UC1);
    // The upper bound of a uniform fill is exclusive, so 256 gives the full range 0 to 255. The
    // same seed and size give the same pixels on each run.
    cv::RNG(seed).fill(image, cv::RNG::UNIFORM, 0, 256);
    return image;
}

// Copying a cv::Mat copies its header and shares the pixels, so one image may be passed to several
// targets at little cost.
pcb::Target target(cv::Mat image, cv::Point location, cv::Size uniqueSize)
{
    return {std::move(image), location, uniqueSize};
}

// Compares representations, not values: with == the floats 0.0 and -0.0 would be equal, and a lost
// sign would go unnoticed.
bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A data set that uses every field, with floats that a careless text form
// would not bring back exactly.
PCBOfflineDataRef richDataSet()
{
    PCBOfflineDataRef handle;
    handle.kind = -7;
    // UTF-8 beyond ASCII together with a quote, a slash and a backslash, so the text must survive
    // JSON escaping.
    handle.primaryId = "PCB-4711 \xc3\xa4\"/\\";
    handle.secondaryId = "";
    handle.status = 2;
    handle.dataObject = std::make_shared<PCBOfflineData>();
    PCBOfflineData& data = *handle.dataObject;
    // Holds nesting, a null and two numeric extremes: 18446744073709551615 is 2^64 - 1, which a
    // double cannot hold exactly, and 5e-324 is the smallest positive double.
    data.stationJson = {{"StationGroups", {{{"GroupName", "UpStation"}, {"Members", {1, 2}}}}},
                        {"MinificationScale", 1},
                        {"note", nullptr},
                        {"big", 18446744073709551615ull},
                        {"tiny", 5e-324}};
    // An array at the top level where the station JSON is an object, so the round trip covers both
    // shapes.
    data.calibrationJson = json::array({0.1, "carried", true});
    data.classification.referencePixelSize = 0.02f;
    // 1/3 has no finite binary or decimal form, and -0.0f keeps its sign only if the text does;
    // sameBits tells it from 0.
    data.referenceOrigin = {1.0f / 3.0f, -0.0f};
    // The largest origin below the bound of 2^31.
    data.imageOrigin = {std::numeric_limits<float>::denorm_min(), std::nextafter(2147483648.0f, 0.0f)};
    // One step above the float nearest to 0.299: a text form with too few digits would read back
    // as its neighbour.
    data.rgbWeights[0] = std::nextafter(0.299f, 1.0f);
    data.rgbWeights[1] = 0.587f;
    data.rgbWeights[2] = std::numeric_limits<float>::min();
    // 2^24 + 1 has no float of its own, so the literal rounds to -16777216. ZeroColourWeights
    // relies on this fourth weight not being zero.
    data.rgbWeights[3] = -16777217.0f;
    const cv::Mat wide = greyTemplate({40, 30}, 4);
    // The second target has the extremes of int in its location; the minimum is spelt -2147483647
    // - 1 because 2147483648 does not fit an int. The third is 11 pixels wide inside rows of 40,
    // so writing it as one solid block would take in pixels of its neighbours. The refusal cases
    // count on three targets here and two in each of the other lists.
    data.classification.patternTargets = {
        target(greyTemplate({2, 2}, 1), {0, 0}, {1, 1}),
        target(greyTemplate({17, 9}, 2), {2147483647, -2147483647 - 1}, {2147483647, 3}),
        target(wide(cv::Rect(5, 3, 11, 13)), {-5, 12}, {60, 70}), // a view, not continuous
    };
    data.classification.stripTargets = {target(greyTemplate({64, 8}, 5), {100, 200}, {160, 32}),
                                        target(wide, {7, 8}, {9, 10})};
    data.classification.secondaryPatternTargets = {target(greyTemplate({3, 5}, 6), {1, 2}, {3, 4}),
                                                   target(wide, {7, 8}, {9, 10})};
    return handle;
}

// The ASSERT macros leave just this function, so the caller goes on to its next list after a
// mismatch.
void expectSameTargets(const std::vector<pcb::Target>& loaded, const std::vector<pcb::Target>& written)
{
    // Has to stop here on a mismatch, since the loop indexes both vectors by the size of the
    // first.
    ASSERT_EQ(loaded.size(), written.size());
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        SCOPED_TRACE("target " + std::to_string(i));
        EXPECT_EQ(loaded[i].image.type(), CV_8UC1);
        // Comes before the pixel comparison because OpenCV throws when it compares matrices of
        // different sizes.
        ASSERT_EQ(loaded[i].image.size(), written[i].image.size());
        // The comparison yields a mask that is non-zero where pixels differ, so a count of 0 means
        // identical images.
        EXPECT_EQ(cv::countNonZero(loaded[i].image != written[i].image), 0);
        EXPECT_EQ(loaded[i].location, written[i].location);
        EXPECT_EQ(loaded[i].uniqueSize, written[i].uniqueSize);
    }
}

// `written` must have a data object, as it is dereferenced unchecked; `loaded` is asserted valid
// first.
void expectSameData(const PCBOfflineDataRef& loaded, const PCBOfflineDataRef& written)
{
    EXPECT_EQ(loaded.kind, written.kind);
    EXPECT_EQ(loaded.primaryId, written.primaryId);
    EXPECT_EQ(loaded.secondaryId, written.secondaryId);
    EXPECT_EQ(loaded.status, written.status);
    ASSERT_TRUE(loaded.valid());
    const PCBOfflineData& a = *loaded.dataObject;
    const PCBOfflineData& b = *written.dataObject;
    EXPECT_EQ(a.stationJson, b.stationJson);
    EXPECT_EQ(a.calibrationJson, b.calibrationJson);
    // Both arrays must list the fields in the same order, as a failure names just the index: 0 is
    // the pixel size, 1 and 2 the reference origin, 3 and 4 the image origin, 5 to 8 the weights.
    const float loadedFloats[] = {a.classification.referencePixelSize, a.referenceOrigin.x, a.referenceOrigin.y,
                                  a.imageOrigin.x, a.imageOrigin.y, a.rgbWeights[0], a.rgbWeights[1],
                                  a.rgbWeights[2], a.rgbWeights[3]};
    const float writtenFloats[] = {b.classification.referencePixelSize, b.referenceOrigin.x, b.referenceOrigin.y,
                                   b.imageOrigin.x, b.imageOrigin.y, b.rgbWeights[0], b.rgbWeights[1],
                                   b.rgbWeights[2], b.rgbWeights[3]};
    for (std::size_t i = 0; i < std::size(loadedFloats); ++i)
        EXPECT_TRUE(sameBits(loadedFloats[i], writtenFloats[i]))
            << "float " << i << ": " << loadedFloats[i] << " read back, " << writtenFloats[i] << " written";
    expectSameTargets(a.classification.patternTargets, b.classification.patternTargets);
    expectSameTargets(a.classification.stripTargets, b.classification.stripTargets);
    expectSameTargets(a.classification.secondaryPatternTargets, b.classification.secondaryPatternTargets);
}

// Reads the file with the JSON library alone, without the loader. A missing or malformed manifest
// makes parse throw, which fails the test.
json readManifest(const fs::path& dir)
{
    std::ifstream in(dir / "dataset.json", std::ios::binary);
    return json::parse(in);
}

using OfflineDataWriterTest = WorkDirTest;

// A round trip cannot notice a key renamed in both writer and loader; the manifest test below pins
// the names.
TEST_F(OfflineDataWriterTest, LoadsBackToTheSameData)
{
    const PCBOfflineDataRef written = richDataSet();
    saveOfflineData("refs/rich", written);
    expectSameData(loadOfflineData("refs/rich"), written);
}

TEST_F(OfflineDataWriterTest, ManifestHoldsEveryKeyAndTemplatesUnderTheirFolder)
{
    saveOfflineData("refs/rich", richDataSet());
    const json manifest = readManifest("refs/rich");
    for (const char* key : {"format", "version", "kind", "primaryId", "secondaryId", "status", "station",
                            "calibration", "referencePixelSize", "referenceOrigin", "imageOrigin", "rgbWeights",
                            "patternTargets", "stripTargets", "secondaryPatternTargets"})
        EXPECT_TRUE(manifest.contains(key)) << key;
    EXPECT_EQ(manifest["format"], "pcb-reference-data");
    EXPECT_EQ(manifest["version"], 1);
    // Floats in their shortest form that reads back as the same float.
    EXPECT_EQ(manifest["referencePixelSize"].dump(), "0.02");
    // The float nearest to 0.587, widened to double, would be dumped as roughly 0.5870000124, so
    // storing it directly as a double would fail here.
    EXPECT_EQ(manifest["rgbWeights"][1].dump(), "0.587");
    // File numbers are the target's index from 0, in two digits, and start again for each list:
    // the third pattern is 02, the first strip 00.
    EXPECT_EQ(manifest["patternTargets"][2]["image"], "templates/pattern-02.png");
    EXPECT_EQ(manifest["stripTargets"][0]["image"], "templates/strip-00.png");
    EXPECT_EQ(manifest["secondaryPatternTargets"][1]["image"], "templates/secondary-01.png");
}

// The three target lists stay empty, which is allowed. The pixel size and one colour weight are
// set because zeros there are refused, as the cases below show.
TEST_F(OfflineDataWriterTest, AnEmptyDataSetAndAnExistingEmptyDirectory)
{
    PCBOfflineDataRef written;
    written.primaryId = "empty";
    written.dataObject = std::make_shared<PCBOfflineData>();
    written.dataObject->classification.referencePixelSize = 0.02f;
    written.dataObject->rgbWeights[1] = 1.0f;
    // A directory that exists but is empty is accepted, unlike the one in the NotEmpty case. The
    // save path also ends in a slash and the load path does not, yet both must mean the same
    // place.
    fs::create_directories("refs/empty");
    saveOfflineData("refs/empty/", written);
    expectSameData(loadOfflineData("refs/empty"), written);
}

struct RefusalCase {
    // Becomes part of the test's name, so it must be unique and hold just letters, digits or
    // underscores.
    const char* name;
    // Run before saving; it may change the handle, the working directory or both.
    std::function<void(PCBOfflineDataRef&)> spoil;
    // Faults of the directory or the handle go on with ": ", faults in the data with
    // "/dataset.json: " and the field's path.
    std::string message; // after "refs/bad"
};

class OfflineDataWriterRefusalTest : public WorkDirTest, public ::testing::WithParamInterface<RefusalCase> {};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RefusalCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const RefusalCase& refusal, std::ostream* out)
{
    *out << refusal.name;
}

// Lists directories as well as files, so a leftover empty folder shows too. Only paths are
// compared, not contents. The sort is needed because the iterator's order is unspecified.
std::vector<fs::path> filesBelow(const fs::path& dir)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Refused before anything is written: the working directory stays as it was.
TEST_P(OfflineDataWriterRefusalTest, ThrowsOneLineAndLeavesNothing)
{
    PCBOfflineDataRef handle = richDataSet();
    GetParam().spoil(handle);
    // Taken after spoil, since some cases create files or folders themselves and these must not
    // count as leftovers.
    const auto before = filesBelow(".");
    EXPECT_THROW_MSG(saveOfflineData("refs/bad", handle), OfflineDataError,
                     std::string("refs/bad") + GetParam().message);
    EXPECT_EQ(filesBelow("."), before);
}

const std::string tooSmall = ": expected an 8-bit single-channel image of at least 2 x 2 pixels";

INSTANTIATE_TEST_SUITE_P(
    Cases, OfflineDataWriterRefusalTest,
    ::testing::Values(
        RefusalCase{"NoDataObject", [](PCBOfflineDataRef& h) { h.dataObject.reset(); },
                    ": the handle has no data object"},
        RefusalCase{"NotEmpty",
                    [](PCBOfflineDataRef&) {
                        // An empty subdirectory is enough to make the target count as not empty.
                        fs::create_directories("refs/bad/stale");
                    },
                    ": directory is not empty"},
        RefusalCase{"AFile",
                    [](PCBOfflineDataRef&) {
                        // The parent must exist first, because ofstream creates files but no
                        // folders.
                        fs::create_directories("refs");
                        std::ofstream("refs/bad") << "a file";
                    },
                    ": not a directory"},
        RefusalCase{"CannotCreate",
                    [](PCBOfflineDataRef&) {
                        // With a regular file named refs, no directory can be created below it.
                        std::ofstream("refs") << "a file where the parent should be";
                    },
                    ": cannot create the directory"},
        RefusalCase{"ColourTemplate",
                    [](PCBOfflineDataRef& h) {
                        // The size of 4 x 4 is large enough, so the three channels alone cause the
                        // refusal.
                        h.dataObject->classification.stripTargets[1].image = cv::Mat(4, 4, CV_8UC3);
                    },
                    "/dataset.json: stripTargets[1].image" + tooSmall},
        RefusalCase{"SixteenBitTemplate",
                    [](PCBOfflineDataRef& h) {
                        h.dataObject->classification.patternTargets[0].image = cv::Mat(4, 4, CV_16UC1);
                    },
                    "/dataset.json: patternTargets[0].image" + tooSmall},
        RefusalCase{"OneColumnTemplate",
                    [](PCBOfflineDataRef& h) {
                        // cv::Mat takes rows first: this is 5 high and 1 wide, and the width falls
                        // short of 2.
                        h.dataObject->classification.secondaryPatternTargets[0].image = cv::Mat(5, 1, CV_8UC1);
                    },
                    "/dataset.json: secondaryPatternTargets[0].image" + tooSmall},
        RefusalCase{"EmptyTemplate",
                    [](PCBOfflineDataRef& h) { h.dataObject->classification.patternTargets[2].image = cv::Mat(); },
                    "/dataset.json: patternTargets[2].image" + tooSmall},
        RefusalCase{"NotANumber",
                    [](PCBOfflineDataRef& h) {
                        h.dataObject->referenceOrigin.y = std::numeric_limits<float>::quiet_NaN();
                    },
                    "/dataset.json: referenceOrigin[1]: not a finite number"},
        RefusalCase{"Infinite",
                    [](PCBOfflineDataRef& h) {
                        h.dataObject->rgbWeights[3] = -std::numeric_limits<float>::infinity();
                    },
                    "/dataset.json: rgbWeights[3]: not a finite number"},
        RefusalCase{"InfinitePixelSize",
                    [](PCBOfflineDataRef& h) {
                        // Infinity is positive and above the minimum size, so a lower bound alone
                        // would let it through; the message shows that finiteness is what is
                        // reported.
                        h.dataObject->classification.referencePixelSize = std::numeric_limits<float>::infinity();
                    },
                    "/dataset.json: referencePixelSize: not a finite number"},
        RefusalCase{"InvalidUtf8", [](PCBOfflineDataRef& h) { h.secondaryId = "\xff"; },
                    "/dataset.json: a text is not valid UTF-8"},
        // What the loader refuses as unable to give a search is not written
        // either: the loader's table has every rule's edges.
        RefusalCase{"ZeroPixelSize", [](PCBOfflineDataRef& h) { h.dataObject->classification.referencePixelSize = 0; },
                    "/dataset.json: referencePixelSize: expected a positive number of at least 1.17549435e-38"},
        RefusalCase{"DenormalPixelSize",
                    [](PCBOfflineDataRef& h) {
                        // Greater than 0 but below the smallest normal float, which is the bound
                        // in the message.
                        h.dataObject->classification.referencePixelSize = std::numeric_limits<float>::denorm_min();
                    },
                    "/dataset.json: referencePixelSize: expected a positive number of at least 1.17549435e-38"},
        RefusalCase{"OriginBeyondPixels", [](PCBOfflineDataRef& h) { h.dataObject->imageOrigin.x = -3e38f; },
                    "/dataset.json: imageOrigin[0]: expected a number from -2147483648 to 2147483648"},
        RefusalCase{"ZeroUniqueSize",
                    [](PCBOfflineDataRef& h) { h.dataObject->classification.stripTargets[1].uniqueSize.height = 0; },
                    "/dataset.json: stripTargets[1].uniqueSize[1]: expected a positive integer"},
        // The loader's limits, the file of every target counted on its own.
        RefusalCase{"TooManyTargets",
                    [](PCBOfflineDataRef& h) {
                        auto& strips = h.dataObject->classification.stripTargets;
                        // 3 patterns and 4092 strips make 4095, the first secondary target is
                        // number 4096 and still fits, and the second is one too many. Changing the
                        // list lengths in richDataSet shifts the index in the message.
                        strips.resize(4096 - 4, strips[0]);
                    },
                    "/dataset.json: secondaryPatternTargets[1]: more than 4096 targets in the data set"},
        RefusalCase{"TemplateBeyondThePixelLimit",
                    [](PCBOfflineDataRef& h) {
                        // 2049 rows of 2048 are 4196352 pixels, one row over the limit of 2048 x
                        // 2048 = 4194304. The message gives width before height.
                        h.dataObject->classification.stripTargets[0].image = cv::Mat::zeros(2049, 2048, CV_8UC1);
                    },
                    "/dataset.json: stripTargets[0].image: template of 2048 x 2049 pixels is larger than the limit "
                    "of 4194304 pixels"},
        RefusalCase{"TemplatesBeyondTheTotalLimit",
                    [](PCBOfflineDataRef& h) {
                        auto& patterns = h.dataObject->classification.patternTargets;
                        // Each template is exactly at the limit for one image, and 16 x 4194304 =
                        // 67108864 is exactly the total, so the patterns pass and the first strip
                        // goes over. The copies share one pixel buffer, yet each counts in full.
                        patterns.assign(16, target(cv::Mat::zeros(2048, 2048, CV_8UC1), {0, 0}, {4, 4}));
                    },
                    "/dataset.json: stripTargets[0].image: the templates exceed the limit of 67108864 pixels for "
                    "one data set"},
        RefusalCase{"ZeroColourWeights",
                    [](PCBOfflineDataRef& h) {
                        // Clears the first three weights and leaves the fourth non-zero, so the
                        // case also shows that the fourth does not make up for them.
                        std::fill(h.dataObject->rgbWeights, h.dataObject->rgbWeights + 3, 0.0f);
                    },
                    "/dataset.json: rgbWeights: the red, green and blue weights are all 0: every board would be "
                    "one flat grey"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
