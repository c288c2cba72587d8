#include "PCBOfflineDataRef.h"

#include "FileBytes.h"
#include "FolderIdentity.h"
#include "OfflineDataFormat.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using offline_data_format::manifestName;
using offline_data_format::minTemplateSide;
constexpr std::int32_t knownVersion = offline_data_format::version;

std::string childPath(const std::string& parent, const std::string& key)
{
    return parent.empty() ? key : parent + "." + key;
}

std::string indexPath(const std::string& parent, std::size_t index)
{
    return parent + "[" + std::to_string(index) + "]";
}

// What a PNG file tells before it is decoded: its signature, and its size
// from the IHDR chunk, which the format puts first.
struct PngHeader {
    bool isPng = false;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

std::uint64_t bigEndian32(const unsigned char* bytes)
{
    return std::uint64_t{bytes[0]} << 24 | std::uint64_t{bytes[1]} << 16 | std::uint64_t{bytes[2]} << 8 | bytes[3];
}

PngHeader readPngHeader(const fs::path& file)
{
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    static const unsigned char headerChunk[4] = {'I', 'H', 'D', 'R'};
    unsigned char head[24] = {};
    std::ifstream in(file, std::ios::binary);
    in.read(reinterpret_cast<char*>(head), sizeof head);
    const auto got = static_cast<std::size_t>(in.gcount());
    PngHeader header;
    header.isPng = got >= sizeof signature && std::equal(signature, signature + sizeof signature, head);
    if (got == sizeof head && std::equal(headerChunk, headerChunk + sizeof headerChunk, head + 12)) {
        header.width = bigEndian32(head + 16);
        header.height = bigEndian32(head + 20);
    }
    return header;
}

bool isInside(const fs::path& file, const fs::path& dir)
{
    return std::mismatch(dir.begin(), dir.end(), file.begin(), file.end()).first == dir.end();
}

// The key path of the first key that an object of a JSON text holds twice,
// seen as the parser goes: the parser keeps the last silently, where another
// reader of the same file may keep the first.
class DuplicateKeyFinder {
public:
    bool operator()(int, json::parse_event_t event, json& parsed)
    {
        using Event = json::parse_event_t;
        if (event == Event::object_start || event == Event::array_start || event == Event::value)
            countElement();
        if (event == Event::object_start || event == Event::array_start)
            levels.push_back({event == Event::array_start, 0, {}, {}});
        else if (event == Event::object_end || event == Event::array_end)
            levels.pop_back();
        else if (event == Event::key)
            seeKey(parsed.get<std::string>());
        return true;
    }

    const std::optional<std::string>& duplicate() const { return found; }

private:
    // An object or an array the parser is in.
    struct Level {
        bool isArray;
        std::size_t elements; // of an array, so far
        std::string key;      // of an object, the latest
        std::set<std::string> keys;
    };

    void countElement()
    {
        if (!levels.empty() && levels.back().isArray)
            ++levels.back().elements;
    }

    void seeKey(const std::string& key)
    {
        Level& level = levels.back();
        level.key = key;
        if (!level.keys.insert(key).second && !found)
            found = path();
    }

    std::string path() const
    {
        std::string text;
        for (const Level& level : levels)
            text = level.isArray ? indexPath(text, level.elements - 1) : childPath(text, level.key);
        return text;
    }

    std::vector<Level> levels;
    std::optional<std::string> found;
};

// A value of the manifest with its key path, which every error names.
struct Field {
    const json* value;
    std::string path;
};

// Reads one data set directory. Every problem throws OfflineDataError with
// one line "<manifest>: <key path>: <problem>".
class DataSetReader {
public:
    explicit DataSetReader(const fs::path& dir)
        : dir(dir), shownManifest(offline_data_format::shownPath(dir, manifestName))
    {
    }

    PCBOfflineDataRef read()
    {
        json manifest = parseManifest();
        canonicalDir = resolveDir();
        const Field root{&manifest, ""};
        if (!manifest.is_object())
            fail(root, "expected a JSON object");
        checkFormat(root);

        PCBOfflineDataRef handle;
        handle.kind = readInt(required(root, "kind"));
        handle.primaryId = readString(required(root, "primaryId"));
        handle.secondaryId = readString(required(root, "secondaryId"));
        const auto status = optional(root, "status");
        handle.status = status ? readInt(*status) : 1;
        handle.source = dir.u8string();
        handle.dataObject = readData(manifest);
        return handle;
    }

private:
    std::shared_ptr<PCBOfflineData> readData(json& manifest)
    {
        const Field root{&manifest, ""};
        auto data = std::make_shared<PCBOfflineData>();
        data->stationJson = carried(manifest, "station");
        data->calibrationJson = carried(manifest, "calibration");
        data->classification.referencePixelSize =
            readNumber(required(root, "referencePixelSize"), offline_data_format::pixelSizeProblem);
        const auto referenceOrigin =
            readNumbers<2>(required(root, "referenceOrigin"), offline_data_format::originProblem);
        data->referenceOrigin = {referenceOrigin[0], referenceOrigin[1]};
        const auto imageOrigin = readNumbers<2>(required(root, "imageOrigin"), offline_data_format::originProblem);
        data->imageOrigin = {imageOrigin[0], imageOrigin[1]};
        const Field weights = required(root, "rgbWeights");
        const auto rgbWeights = readNumbers<4>(weights);
        std::copy(rgbWeights.begin(), rgbWeights.end(), data->rgbWeights);
        check(weights, offline_data_format::weightsProblem(data->rgbWeights));
        data->classification.patternTargets = readTargets(root, "patternTargets");
        data->classification.stripTargets = readTargets(root, "stripTargets");
        data->classification.secondaryPatternTargets = readTargets(root, "secondaryPatternTargets");
        return data;
    }

    [[noreturn]] void fail(const Field& field, const std::string& problem) const
    {
        const std::string where = field.path.empty() ? "" : field.path + ": ";
        throw OfflineDataError(shownManifest + ": " + where + problem);
    }

    // Fails with the problem a rule of the format found, if any.
    void check(const Field& field, const std::string& problem) const
    {
        if (!problem.empty())
            fail(field, problem);
    }

    json parseManifest() const
    {
        const Field file{nullptr, ""};
        const fs::path path = dir / manifestName;
        std::error_code error;
        if (!fs::exists(path, error))
            fail(file, "file not found");
        // Asked before opening: opening a FIFO would wait for a writer.
        if (!fs::is_regular_file(path, error))
            fail(file, "cannot read the file");
        std::ifstream in(path, std::ios::binary);
        if (!in)
            fail(file, "cannot read the file");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        DuplicateKeyFinder duplicates;
        try {
            json manifest = json::parse(text, [&duplicates](int depth, json::parse_event_t event, json& parsed) {
                return duplicates(depth, event, parsed);
            });
            if (duplicates.duplicate())
                fail(Field{nullptr, *duplicates.duplicate()}, "key given twice");
            return manifest;
        } catch (const json::parse_error& e) {
            fail(file, "invalid JSON at byte " + std::to_string(e.byte));
        } catch (const json::out_of_range&) {
            // The parser's complaint about a number too large for a double.
            fail(file, "invalid JSON: number out of range");
        }
    }

    fs::path resolveDir() const
    {
        std::error_code error;
        fs::path resolved = fs::canonical(dir, error);
        if (error)
            fail(Field{nullptr, ""}, "cannot resolve the data set directory");
        return resolved;
    }

    void checkFormat(const Field& root) const
    {
        const Field format = required(root, "format");
        if (readString(format) != offline_data_format::formatName)
            fail(format, std::string("expected \"") + offline_data_format::formatName + "\"");
        const Field version = required(root, "version");
        // Any integer above the known version is a newer format, also one
        // beyond the int32 range.
        if (version.value->is_number_unsigned() && version.value->get<std::uint64_t>() > knownVersion)
            fail(version, "version " + version.value->dump() + " is newer than this loader knows (" +
                              std::to_string(knownVersion) + ")");
        if (readInt(version) < 1)
            fail(version, "expected an integer of at least 1");
    }

    std::optional<Field> optional(const Field& object, const std::string& key) const
    {
        const auto found = object.value->find(key);
        if (found == object.value->end())
            return std::nullopt;
        return Field{&*found, childPath(object.path, key)};
    }

    Field required(const Field& object, const std::string& key) const
    {
        auto field = optional(object, key);
        if (!field)
            fail(Field{nullptr, childPath(object.path, key)}, "required key is missing");
        return *field;
    }

    // A document carried unchanged, moved out of the manifest: copying a
    // JSON value recurses once per nesting level, which a deep document
    // would turn into a stack overflow.
    static json carried(json& manifest, const std::string& key)
    {
        const auto found = manifest.find(key);
        return found == manifest.end() ? json::object() : std::move(*found);
    }

    // An int32, which `rule` may refuse further.
    std::int32_t readInt(const Field& field, std::string (*rule)(std::int32_t) = nullptr) const
    {
        const json& value = *field.value;
        if (!value.is_number_integer())
            fail(field, "expected an integer");
        const bool inRange =
            value.is_number_unsigned()
                ? value.get<std::uint64_t>() <= std::uint64_t{std::numeric_limits<std::int32_t>::max()}
                : value.get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                      value.get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
        if (!inRange)
            fail(field, "integer out of the int32 range");
        const auto number = static_cast<std::int32_t>(value.get<std::int64_t>());
        if (rule)
            check(field, rule(number));
        return number;
    }

    // A float32, which `rule` may refuse further.
    float readNumber(const Field& field, std::string (*rule)(float) = nullptr) const
    {
        if (!field.value->is_number())
            fail(field, "expected a number");
        const double number = field.value->get<double>();
        if (std::abs(number) > std::numeric_limits<float>::max())
            fail(field, "number out of the float32 range");
        const auto narrowed = static_cast<float>(number);
        if (rule)
            check(field, rule(narrowed));
        return narrowed;
    }

    std::string readString(const Field& field) const
    {
        if (!field.value->is_string())
            fail(field, "expected a string");
        return field.value->get<std::string>();
    }

    // The array's elements, once its length and element type are right.
    std::vector<Field> readArray(const Field& field, std::size_t length, const char* elements,
                                 bool (json::*isElement)() const noexcept) const
    {
        const json& value = *field.value;
        const bool shaped = value.is_array() && value.size() == length &&
                            std::all_of(value.begin(), value.end(),
                                        [&](const json& element) { return (element.*isElement)(); });
        if (!shaped)
            fail(field, "expected an array of " + std::to_string(length) + " " + elements);
        std::vector<Field> items;
        for (std::size_t i = 0; i < length; ++i)
            items.push_back({&value[i], indexPath(field.path, i)});
        return items;
    }

    template <std::size_t N>
    std::array<std::int32_t, N> readInts(const Field& field, std::string (*rule)(std::int32_t) = nullptr) const
    {
        const auto items = readArray(field, N, "integers", &json::is_number_integer);
        std::array<std::int32_t, N> numbers{};
        std::transform(items.begin(), items.end(), numbers.begin(),
                       [this, rule](const Field& item) { return readInt(item, rule); });
        return numbers;
    }

    template <std::size_t N>
    std::array<float, N> readNumbers(const Field& field, std::string (*rule)(float) = nullptr) const
    {
        const auto items = readArray(field, N, "numbers", &json::is_number);
        std::array<float, N> numbers{};
        std::transform(items.begin(), items.end(), numbers.begin(),
                       [this, rule](const Field& item) { return readNumber(item, rule); });
        return numbers;
    }

    std::vector<pcb::Target> readTargets(const Field& root, const std::string& key)
    {
        const auto list = optional(root, key);
        if (!list)
            return {};
        if (!list->value->is_array())
            fail(*list, "expected an array of target objects");
        std::vector<pcb::Target> targets;
        for (std::size_t i = 0; i < list->value->size(); ++i) {
            const Field target{&(*list->value)[i], indexPath(list->path, i)};
            check(target, offline_data_format::targetCountProblem(++targetCount));
            targets.push_back(readTarget(target));
        }
        return targets;
    }

    pcb::Target readTarget(const Field& field)
    {
        if (!field.value->is_object())
            fail(field, "expected a target object");
        pcb::Target target;
        target.image = readTemplate(required(field, "image"));
        const auto location = readInts<2>(required(field, "location"));
        target.location = {location[0], location[1]};
        const auto uniqueSize = readInts<2>(required(field, "uniqueSize"), offline_data_format::uniqueSizeProblem);
        target.uniqueSize = {uniqueSize[0], uniqueSize[1]};
        return target;
    }

    // A file named by several targets is decoded once; its targets share
    // the pixels.
    cv::Mat readTemplate(const Field& field)
    {
        const fs::path file = resolveTemplate(field);
        const auto known = decodedTemplates.find(file);
        if (known != decodedTemplates.end())
            return known->second;
        const PngHeader header = readPngHeader(file);
        if (!header.isPng)
            fail(field, "not a PNG file");
        // Asked before decoding, so that the decoder's memory stays within
        // the limits too.
        check(field, offline_data_format::templatePixelsProblem(header.width, header.height, templatePixels));
        cv::Mat image;
        try {
            const std::optional<std::vector<uchar>> bytes = fileBytes(file);
            if (bytes && !bytes->empty())
                image = cv::imdecode(*bytes, cv::IMREAD_UNCHANGED);
        } catch (const cv::Exception&) {
            // Left empty: reported as undecodable below.
        }
        if (image.empty())
            fail(field, "PNG cannot be decoded");
        if (image.type() != CV_8UC1)
            fail(field, "expected an 8-bit single-channel image");
        if (image.cols < minTemplateSide || image.rows < minTemplateSide)
            fail(field, "expected a template of at least " + std::to_string(minTemplateSide) + " x " +
                            std::to_string(minTemplateSide) + " pixels");
        templatePixels += image.total();
        decodedTemplates.emplace(file, image);
        return image;
    }


    // The template's canonical path, which must lie inside the data set
    // directory also after following links.
    fs::path resolveTemplate(const Field& field) const
    {
        const std::string stored = readString(field);
        // The system would see the path only up to the NUL, another file.
        if (stored.find('\0') != std::string::npos)
            fail(field, "path contains a NUL character");
        const fs::path relative = fs::u8path(stored);
        if (relative.empty())
            fail(field, "empty path");
        // A root name or root directory alone (Windows "C:x", "\x") is
        // not relative to the data set either.
        if (relative.has_root_path())
            fail(field, "absolute paths are not allowed");
        const fs::path normal = relative.lexically_normal();
        if (!normal.empty() && *normal.begin() == "..")
            fail(field, "path climbs out of the data set directory");
        std::error_code error;
        const fs::path resolved = fs::canonical(dir / relative, error);
        if (error)
            fail(field, "template file not found");
        if (!isInside(resolved, canonicalDir))
            fail(field, "path resolves outside the data set directory");
        // Asked before reading: a directory has no bytes and a FIFO would
        // wait for a writer.
        if (!fs::is_regular_file(resolved, error))
            fail(field, "not a regular file");
        return resolved;
    }

    const fs::path dir;
    const std::string shownManifest;
    fs::path canonicalDir;
    std::map<fs::path, cv::Mat> decodedTemplates; // by canonical path
    std::size_t targetCount = 0;
    std::uint64_t templatePixels = 0; // of the distinct files decoded
};

// A data set is replaced as a whole folder renamed into its place (as
// pcb-teach does). A read during which the path came to name another folder
// may hold a mix of the two sets, or have failed on a file the new one
// lacks: it gives nothing, and the caller reads again.
std::optional<PCBOfflineDataRef> readWhole(const fs::path& dir)
{
    const FolderIdentity folder(dir);
    try {
        PCBOfflineDataRef handle = DataSetReader(dir).read();
        if (folder.stillNamedBy(dir))
            return handle;
    } catch (const OfflineDataError&) {
        if (folder.stillNamedBy(dir))
            throw;
    }
    return std::nullopt;
}

} // namespace

bool PCBOfflineDataRef::valid() const
{
    return dataObject != nullptr;
}

PCBOfflineDataRef loadOfflineData(const std::filesystem::path& dir)
{
    // Read once more after a replacement; a second one within one read
    // (pcb-teach takes seconds to make a set) is told, not waited out.
    for (int attempt = 0; attempt < 2; ++attempt)
        if (auto handle = readWhole(dir))
            return *std::move(handle);
    throw OfflineDataError(offline_data_format::shownPath(dir, manifestName) +
                           ": the data set was replaced while it was read, twice");
}
