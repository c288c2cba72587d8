/*
 * Checks that loadOfflineData turns a directory with a dataset.json and PNG templates into a
 * PCBOfflineDataRef, and that it refuses bad input with an OfflineDataError naming the manifest
 * and the problem. Tests mostly start from writeGoodDataSet, which writes the templates and
 * returns the manifest as JSON; they alter that JSON or the files, write the manifest and load it.
 * The broken cases do so through Breakage functions kept in a table. A breakage that leaves the
 * manifest value discarded tells the test to keep the file on disk as it is.
 */
#include <PCBOfflineDataRef.h>

#include "OfflineDataFormat.h"
#include "TestSupport.h"

#include <opencv2/imgcodecs.hpp>

#include <fstream>
#include <functional>
#include <limits>
#include <map>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The first pixel tells templates apart; the rest are fixed values near both ends of the grey
// range, so a lossy or rescaled load would show.
cv::Mat greyImage(std::uint8_t first)
{
    return (cv::Mat_<std::uint8_t>(2, 3) << first, 1, 2, 250, 251, 255);
}

bool sameImage(const cv::Mat& a, const cv::Mat& b)
{
    // Type and size come first: on a mismatch && stops there, before a != b compares two matrices
    // that must have the same shape.
    return a.type() == b.type() && a.size() == b.size() && cv::countNonZero(a != b) == 0;
}

void writeText(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the next step. Binary mode keeps line-end bytes as given, which the handmade
    // PNG headers need.
    std::ofstream(file, std::ios::binary) << text;
}

void writeImage(const fs::path& file, const cv::Mat& image)
{
    fs::create_directories(file.parent_path());
    // A failed assertion returns from writeImage alone; the calling code goes on, with the test
    // already marked as failed.
    ASSERT_TRUE(cv::imwrite(file.string(), image));
}

json target(const std::string& image, std::int64_t x, std::int64_t y, int width, int height)
{
    // Pairs that start with a string make a JSON object, while {x, y} holds two numbers and so
    // becomes an array.
    return {{"image", image}, {"location", {x, y}}, {"uniqueSize", {width, height}}};
}

// A data set using every key of the manifest, with its templates.
json writeGoodDataSet(const fs::path& dir)
{
    // First pixels 10, 20 and 30 mark the three files, so a test can tell which file a target was
    // loaded from.
    writeImage(dir / "t" / "p0.png", greyImage(10));
    writeImage(dir / "p1.png", greyImage(20));
    writeImage(dir / "t" / "s0.png", greyImage(30));
    // Returned rather than written, so the caller can change it first. One path goes through
    // t/../p1.png, which stays inside dir and must reach the same file as p1.png. The strip
    // target's location holds the largest and the smallest int32.
    return {
        {"format", offline_data_format::formatName},
        {"version", 1},
        {"kind", 7},
        {"primaryId", "PCB-100"},
        {"secondaryId", ""},
        {"status", 2},
        {"station", {{"pixelSize", {0.5, 0.25}}, {"note", nullptr}}},
        {"calibration", "carried as it is"},
        {"referencePixelSize", 0.1},
        {"referenceOrigin", {1.5, -2}},
        {"imageOrigin", {3, 4.25}},
        {"rgbWeights", {0.3, 0.59, 0.11, -16}},
        {"patternTargets", {target("t/p0.png", 10, 20, 30, 40), target("p1.png", -5, 0, 1, 1)}},
        {"stripTargets", {target("t/s0.png", 2147483647, -2147483648LL, 3, 4)}},
        {"secondaryPatternTargets", {target("t/../p1.png", 0, 0, 8, 9)}},
        {"comment", "unknown keys are ignored"},
    };
}

void writeManifest(const fs::path& dir, const json& manifest)
{
    writeText(dir / "dataset.json", manifest.dump(2));
}

using OfflineDataLoaderTest = WorkDirTest;

} // namespace

TEST_F(OfflineDataLoaderTest, LoadsEveryField)
{
    writeManifest("refs/good", writeGoodDataSet("refs/good"));
    const PCBOfflineDataRef handle = loadOfflineData("refs/good");

    EXPECT_EQ(handle.kind, 7);
    EXPECT_EQ(handle.primaryId, "PCB-100");
    EXPECT_EQ(handle.secondaryId, "");
    EXPECT_EQ(handle.status, 2);
    // The source is the path as the caller gave it, not an absolute or normalised form; the test
    // of the defaults expects even a trailing slash to survive.
    EXPECT_EQ(handle.source, "refs/good");
    ASSERT_TRUE(handle.valid());
    const PCBOfflineData& data = *handle.dataObject;
    // Station and calibration may be JSON of different kinds: here an object with a null inside
    // and a plain string, both kept unchanged.
    EXPECT_EQ(data.stationJson, json({{"pixelSize", {0.5, 0.25}}, {"note", nullptr}}));
    EXPECT_EQ(data.calibrationJson, json("carried as it is"));
    // The JSON value 0.1 is a double; the field must hold the float nearest to it, so the
    // comparison with 0.1f is exact.
    EXPECT_EQ(data.classification.referencePixelSize, 0.1f);
    EXPECT_EQ(data.referenceOrigin, cv::Point2f(1.5f, -2.0f));
    EXPECT_EQ(data.imageOrigin, cv::Point2f(3.0f, 4.25f));
    // Copied into a vector because comparing raw arrays would compare addresses, not the four
    // weights.
    EXPECT_EQ(std::vector<float>(data.rgbWeights, data.rgbWeights + 4),
              (std::vector<float>{0.3f, 0.59f, 0.11f, -16.0f}));

    struct Expected {
        std::uint8_t first;
        cv::Point location;
        cv::Size uniqueSize;
    };
    // Returns nothing, as ASSERT_EQ needs; a wrong size ends the check before the loop could index
    // past the expected list.
    const auto check = [](const std::vector<pcb::Target>& targets, const std::vector<Expected>& expected) {
        ASSERT_EQ(targets.size(), expected.size());
        for (std::size_t i = 0; i < targets.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(sameImage(targets[i].image, greyImage(expected[i].first)));
            EXPECT_EQ(targets[i].location, expected[i].location);
            EXPECT_EQ(targets[i].uniqueSize, expected[i].uniqueSize);
        }
    };
    check(data.classification.patternTargets, {{10, {10, 20}, {30, 40}}, {20, {-5, 0}, {1, 1}}});
    // The smallest int is written as a difference because the literal 2147483648 does not fit an
    // int on its own.
    check(data.classification.stripTargets, {{30, {2147483647, -2147483647 - 1}, {3, 4}}});
    check(data.classification.secondaryPatternTargets, {{20, {0, 0}, {8, 9}}});
}

TEST_F(OfflineDataLoaderTest, OptionalKeysTakeTheirDefaults)
{
    json manifest = writeGoodDataSet("refs/minimal");
    for (const char* key : {"status", "station", "calibration", "patternTargets", "stripTargets",
                            "secondaryPatternTargets"})
        manifest.erase(key);
    writeManifest("refs/minimal", manifest);
    const PCBOfflineDataRef handle = loadOfflineData("refs/minimal/");

    // A manifest without a status gives 1, unlike a default-constructed handle, whose status is 0.
    EXPECT_EQ(handle.status, 1);
    EXPECT_EQ(handle.source, "refs/minimal/");
    ASSERT_TRUE(handle.valid());
    EXPECT_EQ(handle.dataObject->stationJson, json::object());
    EXPECT_EQ(handle.dataObject->calibrationJson, json::object());
    EXPECT_TRUE(handle.dataObject->classification.patternTargets.empty());
    EXPECT_TRUE(handle.dataObject->classification.stripTargets.empty());
    EXPECT_TRUE(handle.dataObject->classification.secondaryPatternTargets.empty());
}

// The edges of what can give a search load, value for value.
TEST_F(OfflineDataLoaderTest, NumbersAtTheEdgesOfASearchLoad)
{
    // The smallest positive float that is not denormal; the broken cases hold values below it,
    // such as 1e-39 and 1e-45, which are refused.
    const float smallestNormal = std::numeric_limits<float>::min();
    // A row changes one key to a value that is extreme but must still load. Both origin ends, 2^31
    // and -2^31, are exact as floats. In the last row the offset provides the grey: a first colour
    // of 255 yields 300 - 255 = 45, so boards do not come out flat.
    const struct {
        const char* key;
        json value;
        std::vector<float> loaded;
    } cases[] = {
        {"/referencePixelSize", 1.17549435e-38, {smallestNormal}},
        {"/referenceOrigin", {2147483648.0, -2147483648.0}, {2147483648.0f, -2147483648.0f}},
        {"/imageOrigin", {-2147483648.0, 0}, {-2147483648.0f, 0.0f}},
        // The brightest colour gets grey 0.51, which rounds to 1.
        {"/rgbWeights", {0, 0, 0.002, 0}, {0.0f, 0.0f, 0.002f, 0.0f}},
        // Grey from the offset, told apart by the colours.
        {"/rgbWeights", {-1, 0, 0, 300}, {-1.0f, 0.0f, 0.0f, 300.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value.dump());
        const fs::path dir = "refs/edge";
        fs::remove_all(dir);
        json manifest = writeGoodDataSet(dir);
        manifest[json::json_pointer(c.key)] = c.value;
        // This is an edge too: a side of 0 is refused, 1 loads.
        manifest["stripTargets"][0]["uniqueSize"] = {1, 1};
        writeManifest(dir, manifest);
        const PCBOfflineDataRef loaded = loadOfflineData(dir);
        const PCBOfflineData& data = *loaded.dataObject;
        // Collects the loaded values by key, so a row needs only its pointer text to find its own;
        // at() throws for a key not listed here.
        const std::map<std::string, std::vector<float>> values{
            {"/referencePixelSize", {data.classification.referencePixelSize}},
            {"/referenceOrigin", {data.referenceOrigin.x, data.referenceOrigin.y}},
            {"/imageOrigin", {data.imageOrigin.x, data.imageOrigin.y}},
            {"/rgbWeights", std::vector<float>(data.rgbWeights, data.rgbWeights + 4)}};
        EXPECT_EQ(values.at(c.key), c.loaded);
        EXPECT_EQ(data.classification.stripTargets[0].uniqueSize, cv::Size(1, 1));
    }
}

TEST_F(OfflineDataLoaderTest, DeeplyNestedStationIsCarried)
{
    const fs::path dataSet = "refs/deep";
    json manifest = writeGoodDataSet(dataSet);
    // Removed first, since the text inserted below would otherwise give the key twice, which the
    // loader refuses.
    manifest.erase("station");
    std::string text = manifest.dump();
    // A million levels would exhaust the stack of code that recurses once per level.
    const std::size_t depth = 1000000;
    // Goes in before the closing brace, the last character. The nested part is made as text
    // because dump() recurses into nested values.
    text.insert(text.size() - 1, ",\"station\":" + std::string(depth, '[') + std::string(depth, ']'));
    writeText(dataSet / "dataset.json", text);

    const PCBOfflineDataRef handle = loadOfflineData(dataSet);
    ASSERT_TRUE(handle.valid());
    // Looks at the outermost value alone; comparing the whole would itself recurse through the
    // nesting.
    EXPECT_TRUE(handle.dataObject->stationJson.is_array());
}

TEST_F(OfflineDataLoaderTest, TemplateFileNamedByManyTargetsIsDecodedOnce)
{
    writeImage("refs/t.png", cv::Mat(2, 2, CV_8UC1, cv::Scalar(9)));
    // The directory must exist, because a POSIX system resolves sub/../t.png by walking through
    // sub.
    fs::create_directories("refs/sub");
    json manifest = writeGoodDataSet("refs");
    manifest["patternTargets"] = {target("t.png", 0, 0, 4, 4), target("./t.png", 8, 0, 4, 4)};
    manifest["stripTargets"] = {target("sub/../t.png", 0, 8, 4, 4)};
    writeManifest("refs", manifest);

    const PCBOfflineDataRef handle = loadOfflineData("refs");
    const PCBClassificationBlock& block = handle.dataObject->classification;
    const cv::Mat& first = block.patternTargets[0].image;
    EXPECT_EQ(first.size(), cv::Size(2, 2));
    // Equal data pointers mean that the matrices share one pixel buffer, so ./t.png and
    // sub/../t.png were recognised as the file already decoded.
    EXPECT_EQ(block.patternTargets[1].image.data, first.data);
    EXPECT_EQ(block.stripTargets[0].image.data, first.data);
    // The counterpart: a different file must have its own buffer.
    EXPECT_NE(block.secondaryPatternTargets[0].image.data, first.data);
}

TEST(OfflineDataRefTest, DefaultHandleHasNoData)
{
    const PCBOfflineDataRef handle;
    EXPECT_EQ(handle.kind, 0);
    EXPECT_EQ(handle.status, 0);
    EXPECT_TRUE(handle.primaryId.empty() && handle.secondaryId.empty());
    EXPECT_FALSE(handle.valid());
}

TEST_F(OfflineDataLoaderTest, CopySharesTheDataObjectAndKeepsItAlive)
{
    writeManifest("refs/good", writeGoodDataSet("refs/good"));
    PCBOfflineDataRef copy;
    {
        const PCBOfflineDataRef original = loadOfflineData("refs/good");
        copy = original;
        EXPECT_EQ(copy.dataObject, original.dataObject);
    }
    ASSERT_TRUE(copy.valid());
    EXPECT_EQ(copy.dataObject->classification.patternTargets.size(), 2u);
    // A weak_ptr watches without owning. Once the copy is replaced by an empty handle, it expires
    // only if nothing else, such as a cache in the loader, still holds the data.
    const std::weak_ptr<PCBOfflineData> observer = copy.dataObject;
    copy = PCBOfflineDataRef();
    EXPECT_TRUE(observer.expired());
}

namespace {

// Breaks the good data set in `dir` (its templates are written, its
// manifest is written after the call unless the call discards it).
using Breakage = std::function<void(const fs::path& dir, json& manifest)>;

// The name serves as the directory and as the test's name suffix, so it must be unique and use
// just letters, digits or underscores.
struct BrokenCase {
    const char* name;
    Breakage breakIt;
    std::string problem; // the message after "<dir>/dataset.json: "
};

Breakage set(const json::json_pointer& at, json value)
{
    // Captures by value: the lambda is stored in the table of cases and runs long after the
    // arguments are gone.
    return [at, value](const fs::path&, json& manifest) { manifest[at] = value; };
}

Breakage erase(const std::string& key)
{
    return [key](const fs::path&, json& manifest) { manifest.erase(key); };
}

Breakage replaceManifest(const std::string& text)
{
    return [text](const fs::path& dir, json& manifest) {
        writeText(dir / "dataset.json", text);
        // A discarded value tells the test not to write the manifest again, which would overwrite
        // the text just put there.
        manifest = json(json::value_t::discarded);
    };
}

Breakage replaceTemplate(const cv::Mat& image)
{
    return [image](const fs::path& dir, json&) { writeImage(dir / "t" / "p0.png", image); };
}

Breakage replaceTemplateBytes(const std::string& bytes)
{
    return [bytes](const fs::path& dir, json&) { writeText(dir / "t" / "p0.png", bytes); };
}

// Keeps the PNG signature and header start of the good template.
Breakage truncateTemplate(std::uintmax_t length)
{
    // Cut to 24 bytes, the file keeps its 8-byte signature, the first chunk's length and type and
    // the two 4-byte sides. It still presents itself as a PNG of 3 x 2 pixels and fails on
    // decoding.
    return [length](const fs::path& dir, json&) { fs::resize_file(dir / "t" / "p0.png", length); };
}

// A valid template next to the data set directory, reached by `image`.
Breakage outsideTemplate(const std::string& image, bool throughLink)
{
    return [image, throughLink](const fs::path& dir, json& manifest) {
        // Absolute because a relative link target would be resolved from the link's own directory,
        // not the working directory.
        const fs::path outside = fs::absolute(dir.parent_path() / "outside.png");
        // A valid image, so its place outside the data set is the only thing wrong with it.
        writeImage(outside, greyImage(0));
        if (throughLink)
            fs::create_symlink(outside, dir / image);
        manifest["patternTargets"][0]["image"] = image;
    };
}

// The signature and an IHDR chunk claiming a huge image, and nothing else:
// only a check before decoding can tell this from a truncated file.
std::string pngHeaderClaiming(std::uint32_t width, std::uint32_t height)
{
    // The length is passed because the text holds NUL bytes, at which a plain string constructor
    // would stop: 8 signature bytes, 4 for the chunk length and 4 for its type make 16.
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (const std::uint32_t side : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += static_cast<char>((side >> shift) & 0xff);
    // The sides are written highest byte first, so 2049 becomes 0, 0, 8, 1. These 5 bytes complete
    // the 13 that the chunk length announces; no checksum or pixel data follows.
    return bytes + std::string("\x08\0\0\0\0", 5);
}

// patternTargets: `count` targets naming the first template.
Breakage patternTargetsNamingOneFile(std::size_t count)
{
    // The targets share one small file, so the limit on targets is reached without touching the
    // pixel limits. With a count of 4096, the strip target is number 4097.
    return [count](const fs::path&, json& manifest) {
        manifest["patternTargets"] = json::array();
        for (std::size_t i = 0; i < count; ++i)
            manifest["patternTargets"].push_back(target("t/p0.png", 0, 0, 4, 4));
    };
}

// patternTargets: `count` distinct templates of the largest size allowed.
Breakage largestDistinctTemplates(int count)
{
    return [count](const fs::path& dir, json& manifest) {
        // 2048 x 2048 is 4194304 pixels, the most one template may have; 16 of them make 67108864,
        // the limit for the data set.
        const cv::Mat largest = cv::Mat::zeros(2048, 2048, CV_8UC1);
        manifest["patternTargets"] = json::array();
        for (int i = 0; i < count; ++i) {
            // Separate files are needed, since one file named by several targets is decoded just
            // once.
            const std::string name = "large/" + std::to_string(i) + ".png";
            writeImage(dir / name, largest);
            manifest["patternTargets"].push_back(target(name, 0, 0, 4, 4));
        }
    };
}

// The manifest with `key` given twice where it occurs the `nth` time (from
// 1, in the manifest's text): first with `value`, then as it was.
Breakage duplicateKey(const std::string& key, const std::string& value, int nth = 1)
{
    return [key, value, nth](const fs::path& dir, json& manifest) {
        // Works on text because a json object cannot hold a key twice. Without indentation dump()
        // puts no space after the colon, and the inserted pair follows the same form.
        std::string text = manifest.dump();
        const std::string quoted = "\"" + key + "\":";
        // The key must occur nth times, or the insert below fails on a position past the end.
        // Objects are dumped with sorted keys, so the second "image" is that of patternTargets[1].
        std::size_t at = text.find(quoted);
        for (int seen = 1; seen < nth; ++seen)
            at = text.find(quoted, at + 1);
        text.insert(at, quoted + value + ",");
        writeText(dir / "dataset.json", text);
        manifest = json(json::value_t::discarded);
    };
}

#ifndef _WIN32
// Replaces `file` by a FIFO that no one writes to: opening it would wait
// forever. The manifest is left as written.
Breakage fifoAt(const std::string& file)
{
    return [file](const fs::path& dir, json& manifest) {
        // mkfifo fails on an existing path, so the good file has to go first.
        fs::remove(dir / file);
        ASSERT_EQ(mkfifo((dir / file).c_str(), 0600), 0);
        // When the manifest itself is now the FIFO, writing it again would block, as no one reads
        // from it.
        manifest = json(json::value_t::discarded);
    };
}
#endif

// This and the message texts below stand before the table, because objects at namespace scope are
// initialised in order of definition and the table reads them.
const json::json_pointer firstTarget("/patternTargets/0");

const std::string notAPixelSize = "referencePixelSize: expected a positive number of at least 1.17549435e-38";
const std::string beyondPixels = ": expected a number from -2147483648 to 2147483648";
const std::string flatGrey = "rgbWeights: the red, green and blue weights are all 0: every board would be one flat grey";
const std::string black = "rgbWeights: no colour gets a grey above 0: every board would be black";

const BrokenCase brokenCases[] = {
    {"MissingManifest", [](const fs::path& dir, json& manifest) {
         fs::remove(dir / "dataset.json");
         manifest = json(json::value_t::discarded);
     }, "file not found"},
    {"ManifestIsADirectory", [](const fs::path& dir, json& manifest) {
         fs::remove(dir / "dataset.json");
         // Something by that name exists but cannot be read as a file, so the message differs from
         // that of a missing manifest.
         fs::create_directory(dir / "dataset.json");
         manifest = json(json::value_t::discarded);
     }, "cannot read the file"},
    {"InvalidJson", replaceManifest(R"({"format": })"), "invalid JSON at byte 12"},
    {"NumberTooLarge", replaceManifest(R"({"format": 1e999})"), "invalid JSON: number out of range"},
    {"NotAnObject", replaceManifest("[1, 2]"), "expected a JSON object"},
    {"MissingFormat", erase("format"), "format: required key is missing"},
    {"WrongFormat", set("/format"_json_pointer, "pcb-reference"),
     "format: expected \"pcb-reference-data\""},
    {"NewerVersion", set("/version"_json_pointer, 2),
     "version: version 2 is newer than this loader knows (1)"},
    {"NewerVersionBeyondInt32", set("/version"_json_pointer, 5000000000LL),
     "version: version 5000000000 is newer than this loader knows (1)"},
    {"VersionZero", set("/version"_json_pointer, 0), "version: expected an integer of at least 1"},
    {"VersionNotInteger", set("/version"_json_pointer, 1.0), "version: expected an integer"},
    {"MissingPrimaryId", erase("primaryId"), "primaryId: required key is missing"},
    {"MissingRgbWeights", erase("rgbWeights"), "rgbWeights: required key is missing"},
    {"KindAsString", set("/kind"_json_pointer, "7"), "kind: expected an integer"},
    {"SecondaryIdAsNumber", set("/secondaryId"_json_pointer, 5), "secondaryId: expected a string"},
    {"PixelSizeAsString", set("/referencePixelSize"_json_pointer, "0.1"),
     "referencePixelSize: expected a number"},
    {"PixelSizeBeyondFloat", set("/referencePixelSize"_json_pointer, 1e300),
     "referencePixelSize: number out of the float32 range"},
    // Numbers that load as numbers but leave nothing to search.
    {"ZeroPixelSize", set("/referencePixelSize"_json_pointer, 0), notAPixelSize},
    {"NegativePixelSize", set("/referencePixelSize"_json_pointer, -0.02), notAPixelSize},
    {"DenormalPixelSize", set("/referencePixelSize"_json_pointer, 1e-39), notAPixelSize},
    {"PixelSizeBelowEveryFloat", set("/referencePixelSize"_json_pointer, 1e-45), notAPixelSize},
    {"HugeReferenceOrigin", set("/referenceOrigin"_json_pointer, {3e38, 0}),
     "referenceOrigin[0]" + beyondPixels},
    {"HugeNegativeImageOrigin", set("/imageOrigin"_json_pointer, {0, -3e38}),
     "imageOrigin[1]" + beyondPixels},
    // The next float32 above 2^31.
    {"OriginJustBeyondPixels", set("/imageOrigin"_json_pointer, {2147483904.0, 0}),
     "imageOrigin[0]" + beyondPixels},
    {"ZeroUniqueSize", set("/stripTargets/0/uniqueSize"_json_pointer, {0, 4}),
     "stripTargets[0].uniqueSize[0]: expected a positive integer"},
    {"NegativeUniqueSize", set("/patternTargets/1/uniqueSize"_json_pointer, {1, -1}),
     "patternTargets[1].uniqueSize[1]: expected a positive integer"},
    {"ZeroWeights", set("/rgbWeights"_json_pointer, {0, 0, 0, 0}), flatGrey},
    {"OffsetOnly", set("/rgbWeights"_json_pointer, {0, -0.0, 0, 100}), flatGrey},
    {"HugeNegativeWeights", set("/rgbWeights"_json_pointer, {-1e30, -1e30, -1e30, -1e30}), black},
    {"WeightsBelowOneGreyLevel", set("/rgbWeights"_json_pointer, {1e-45, 1e-45, 0.0019, 0}), black},
    // The parser keeps the last of two equal keys; another reader of the
    // file may keep the first.
    {"DuplicateKey", duplicateKey("primaryId", "\"PCB-200\""), "primaryId: key given twice"},
    {"DuplicateKeyOfALaterTarget", duplicateKey("image", "\"p1.png\"", 2), "patternTargets[1].image: key given twice"},
    {"DuplicateKeyInTheStation", duplicateKey("note", "1"), "station.note: key given twice"},
    {"StatusNull", set("/status"_json_pointer, nullptr), "status: expected an integer"},
    {"StatusOverflow", set("/status"_json_pointer, 2147483648LL),
     "status: integer out of the int32 range"},
    {"KindUnderflow", set("/kind"_json_pointer, -2147483649LL), "kind: integer out of the int32 range"},
    {"LocationOverflow", set(firstTarget / "location", {0, 4294967296ULL}),
     "patternTargets[0].location[1]: integer out of the int32 range"},
    {"ShortRgbWeights", set("/rgbWeights"_json_pointer, {0.3, 0.59, 0.11}),
     "rgbWeights: expected an array of 4 numbers"},
    {"OriginOfStrings", set("/imageOrigin"_json_pointer, {"3", "4"}),
     "imageOrigin: expected an array of 2 numbers"},
    {"LongLocation", set("/patternTargets/1/location"_json_pointer, {1, 2, 3}),
     "patternTargets[1].location: expected an array of 2 integers"},
    {"FractionalUniqueSize", set("/stripTargets/0/uniqueSize"_json_pointer, {1.5, 2}),
     "stripTargets[0].uniqueSize: expected an array of 2 integers"},
    {"TargetListAsObject", set("/secondaryPatternTargets"_json_pointer, json::object()),
     "secondaryPatternTargets: expected an array of target objects"},
    {"TargetAsNumber", set("/patternTargets/1"_json_pointer, 5),
     "patternTargets[1]: expected a target object"},
    {"TargetWithoutImage", [](const fs::path&, json& manifest) { manifest[firstTarget].erase("image"); },
     "patternTargets[0].image: required key is missing"},
    {"ColourTemplate", replaceTemplate(cv::Mat(2, 3, CV_8UC3, cv::Scalar(1, 2, 3))),
     "patternTargets[0].image: expected an 8-bit single-channel image"},
    {"SixteenBitTemplate", replaceTemplate(cv::Mat(2, 3, CV_16UC1, cv::Scalar(1000))),
     "patternTargets[0].image: expected an 8-bit single-channel image"},
    {"SinglePixelTemplate", replaceTemplate(cv::Mat(1, 1, CV_8UC1, cv::Scalar(7))),
     "patternTargets[0].image: expected a template of at least 2 x 2 pixels"},
    {"OnePixelWideTemplate", replaceTemplate(cv::Mat(5, 1, CV_8UC1, cv::Scalar(7))),
     "patternTargets[0].image: expected a template of at least 2 x 2 pixels"},
    {"OnePixelHighTemplate", replaceTemplate(cv::Mat(1, 5, CV_8UC1, cv::Scalar(7))),
     "patternTargets[0].image: expected a template of at least 2 x 2 pixels"},
    {"TemplateBeyondThePixelLimit", replaceTemplateBytes(pngHeaderClaiming(100000, 100000)),
     "patternTargets[0].image: template of 100000 x 100000 pixels is larger than the limit of 4194304 pixels"},
    {"TemplateOnePixelRowBeyondTheLimit", replaceTemplateBytes(pngHeaderClaiming(2048, 2049)),
     "patternTargets[0].image: template of 2048 x 2049 pixels is larger than the limit of 4194304 pixels"},
    // The pattern targets reach the limit exactly; the strip target's
    // template is one file too many.
    {"TemplatesBeyondTheTotalLimit", largestDistinctTemplates(16),
     "stripTargets[0].image: the templates exceed the limit of 67108864 pixels for one data set"},
    {"TooManyTargets", patternTargetsNamingOneFile(4096), "stripTargets[0]: more than 4096 targets in the data set"},
    {"GarbageTemplate", replaceTemplateBytes("not an image at all"),
     "patternTargets[0].image: not a PNG file"},
    {"TruncatedTemplate", truncateTemplate(24), "patternTargets[0].image: PNG cannot be decoded"},
    {"MissingTemplate", [](const fs::path& dir, json&) { fs::remove(dir / "t" / "p0.png"); },
     "patternTargets[0].image: template file not found"},
    {"EmptyTemplatePath", set(firstTarget / "image", ""), "patternTargets[0].image: empty path"},
    {"AbsoluteTemplatePath", [](const fs::path& dir, json& manifest) {
         // The path leads to an existing template inside the data set, so just its absolute form
         // can be the reason for refusal.
         manifest[firstTarget / "image"] = fs::absolute(dir / "t" / "p0.png").string();
     }, "patternTargets[0].image: absolute paths are not allowed"},
    {"ParentTemplatePath", outsideTemplate("../outside.png", false),
     "patternTargets[0].image: path climbs out of the data set directory"},
    {"NestedParentTemplatePath", outsideTemplate("t/../../outside.png", false),
     "patternTargets[0].image: path climbs out of the data set directory"},
    {"NulInTemplatePath", set(firstTarget / "image", std::string("t/p0.png\0.txt", 14)),
     "patternTargets[0].image: path contains a NUL character"},
    {"TemplateIsADirectory", set(firstTarget / "image", "t"), "patternTargets[0].image: not a regular file"},
// Windows grants symbolic links only with a privilege, and FIFOs are POSIX's.
#ifndef _WIN32
    {"LinkToOutside", outsideTemplate("link.png", true),
     "patternTargets[0].image: path resolves outside the data set directory"},
    {"ManifestIsAFifo", fifoAt("dataset.json"), "cannot read the file"},
    {"TemplateIsAFifo", fifoAt("t/p0.png"), "patternTargets[0].image: not a regular file"},
#endif
};

class BrokenDataSetTest : public WorkDirTest, public ::testing::WithParamInterface<BrokenCase> {};

} // namespace

TEST_P(BrokenDataSetTest, IsRefusedWithOneLineNamingFileAndKey)
{
    const fs::path dataSet = fs::path("refs") / GetParam().name;
    json manifest = writeGoodDataSet(dataSet);
    // Written before the breakage, since some breakages remove or replace the file on disk. It is
    // written again afterwards unless the breakage discarded the value, because a discarded value
    // does not dump as valid JSON.
    writeManifest(dataSet, manifest);
    GetParam().breakIt(dataSet, manifest);
    if (!manifest.is_discarded())
        writeManifest(dataSet, manifest);

    // The expected text starts with the path as passed in, so the loader must not report an
    // absolute one.
    EXPECT_THROW_MSG(loadOfflineData(dataSet), OfflineDataError,
                     dataSet.string() + "/dataset.json: " + GetParam().problem);
}

// Names each test after its row, so a failure shows the case and not an index.
INSTANTIATE_TEST_SUITE_P(Cases, BrokenDataSetTest, ::testing::ValuesIn(brokenCases),
                         [](const auto& info) { return std::string(info.param.name); });
