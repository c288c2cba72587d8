#include "PCBOfflineDataRef.h"

#include "OfflineDataFormat.h"

#include <opencv2/imgcodecs.hpp>

#include <charconv>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <limits>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using offline_data_format::shownPath;

const char* const templateFolder = "templates";

// The float as the shortest decimal that reads back as it. The loader reads
// a double, refuses it beyond the float range and narrows it, so the double
// nearest that decimal must pass both (the shortest form of the largest float
// lies just beyond it); the exact widening is the fallback.
double shortestDecimal(float value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    double decimal = 0.0;
    std::from_chars(text, end, decimal);
    const bool readsBack =
        std::abs(decimal) <= std::numeric_limits<float>::max() && static_cast<float>(decimal) == value;
    return readsBack ? decimal : static_cast<double>(value);
}

// "templates/pattern-07.png" for the eighth pattern target.
std::string templateName(const std::string& prefix, std::size_t index)
{
    std::ostringstream name;
    name << templateFolder << '/' << prefix << '-' << std::setw(2) << std::setfill('0') << index << ".png";
    return name.str();
}

// Holds a data object's lock exclusively: the classification rescales the
// colour weights under the shared lock.
class ExclusiveLock {
public:
    explicit ExclusiveLock(SRWLOCK& lock) : lock(lock) { AcquireSRWLockExclusive(&lock); }
    ~ExclusiveLock() { ReleaseSRWLockExclusive(&lock); }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

private:
    SRWLOCK& lock;
};

struct TemplateFile {
    std::string name; // relative to the data set directory
    cv::Mat image;
};

// Writes one data set directory. Everything is checked and the manifest
// composed before the first file is written; every problem throws
// OfflineDataError with one line "<path>: <problem>".
class DataSetWriter {
public:
    explicit DataSetWriter(const fs::path& dir)
        : dir(dir), shownManifest(shownPath(dir, offline_data_format::manifestName))
    {
    }

    void write(const PCBOfflineDataRef& handle)
    {
        if (!handle.valid())
            throw OfflineDataError(dir.u8string() + ": the handle has no data object");
        std::string manifest;
        {
            ExclusiveLock lock(handle.dataObject->lock);
            manifest = manifestText(handle, *handle.dataObject);
        }
        prepareDirectory();
        try {
            for (const auto& file : templates)
                writeTemplate(file);
            writeManifest(manifest);
        } catch (const OfflineDataError&) {
            discardWritten();
            throw;
        }
    }

private:
    [[noreturn]] void fail(const std::string& where, const std::string& problem) const
    {
        throw OfflineDataError(where + ": " + problem);
    }

    std::string manifestText(const PCBOfflineDataRef& handle, const PCBOfflineData& data)
    {
        ordered_json manifest;
        manifest["format"] = offline_data_format::formatName;
        manifest["version"] = offline_data_format::version;
        manifest["kind"] = handle.kind;
        manifest["primaryId"] = handle.primaryId;
        manifest["secondaryId"] = handle.secondaryId;
        manifest["status"] = handle.status;
        manifest["station"] = ordered_json(data.stationJson);
        manifest["calibration"] = ordered_json(data.calibrationJson);
        manifest["referencePixelSize"] = number(data.classification.referencePixelSize, "referencePixelSize",
                                                offline_data_format::pixelSizeProblem);
        manifest["referenceOrigin"] = numbers({data.referenceOrigin.x, data.referenceOrigin.y}, "referenceOrigin",
                                              offline_data_format::originProblem);
        manifest["imageOrigin"] =
            numbers({data.imageOrigin.x, data.imageOrigin.y}, "imageOrigin", offline_data_format::originProblem);
        manifest["rgbWeights"] = numbers(
            {data.rgbWeights[0], data.rgbWeights[1], data.rgbWeights[2], data.rgbWeights[3]}, "rgbWeights");
        check("rgbWeights", offline_data_format::weightsProblem(data.rgbWeights));
        manifest["patternTargets"] = targets(data.classification.patternTargets, "patternTargets", "pattern");
        manifest["stripTargets"] = targets(data.classification.stripTargets, "stripTargets", "strip");
        manifest["secondaryPatternTargets"] =
            targets(data.classification.secondaryPatternTargets, "secondaryPatternTargets", "secondary");
        try {
            return manifest.dump(2) + "\n";
        } catch (const ordered_json::type_error&) {
            fail(shownManifest, "a text is not valid UTF-8");
        }
    }

    // Refuses what the loader would refuse: the problem a rule of the
    // format found with the value of `key`, if any.
    void check(const std::string& key, const std::string& problem) const
    {
        if (!problem.empty())
            fail(shownManifest, key + ": " + problem);
    }

    double number(float value, const std::string& key, std::string (*rule)(float) = nullptr) const
    {
        if (!std::isfinite(value))
            fail(shownManifest, key + ": not a finite number");
        if (rule)
            check(key, rule(value));
        return shortestDecimal(value);
    }

    ordered_json numbers(std::initializer_list<float> values, const std::string& key,
                         std::string (*rule)(float) = nullptr) const
    {
        auto array = ordered_json::array();
        for (const float value : values)
            array.push_back(number(value, key + "[" + std::to_string(array.size()) + "]", rule));
        return array;
    }

    ordered_json targets(const std::vector<pcb::Target>& list, const std::string& key, const std::string& prefix)
    {
        auto array = ordered_json::array();
        for (std::size_t i = 0; i < list.size(); ++i) {
            const pcb::Target& target = list[i];
            const std::string at = key + "[" + std::to_string(i) + "]";
            check(at, offline_data_format::targetCountProblem(templates.size() + 1));
            const TemplateFile file{templateName(prefix, i), target.image};
            checkTemplate(file, at + ".image");
            check(at + ".uniqueSize[0]", offline_data_format::uniqueSizeProblem(target.uniqueSize.width));
            check(at + ".uniqueSize[1]", offline_data_format::uniqueSizeProblem(target.uniqueSize.height));
            templates.push_back(file);
            array.push_back({{"image", file.name},
                             {"location", {target.location.x, target.location.y}},
                             {"uniqueSize", {target.uniqueSize.width, target.uniqueSize.height}}});
        }
        return array;
    }

    // Every target gets a file of its own, which the loader counts on its own.
    void checkTemplate(const TemplateFile& file, const std::string& key)
    {
        const int minSide = offline_data_format::minTemplateSide;
        if (file.image.type() != CV_8UC1 || file.image.dims != 2 || file.image.cols < minSide ||
            file.image.rows < minSide)
            fail(shownManifest, key + ": expected an 8-bit single-channel image of at least " +
                                    std::to_string(minSide) + " x " + std::to_string(minSide) + " pixels");
        check(key, offline_data_format::templatePixelsProblem(file.image.cols, file.image.rows, templatePixels));
        templatePixels += file.image.total();
    }

    // A new or empty directory: anything already in it could be taken for
    // part of the data set.
    void prepareDirectory()
    {
        std::error_code error;
        const bool existed = fs::exists(dir, error);
        if (existed && !fs::is_directory(dir, error))
            fail(dir.u8string(), "not a directory");
        if (existed && !fs::is_empty(dir, error))
            fail(dir.u8string(), "directory is not empty");
        createdDir = !existed;
        fs::create_directories(dir / templateFolder, error);
        if (error)
            fail(dir.u8string(), "cannot create the directory");
    }

    void writeTemplate(const TemplateFile& file) const
    {
        const fs::path path = dir / fs::u8path(file.name);
        bool written = false;
        try {
            written = cv::imwrite(path.u8string(), file.image);
        } catch (const cv::Exception&) {
            // Reported as not written below.
        }
        if (!written)
            fail(shownPath(dir, file.name), "cannot write the file");
    }

    void writeManifest(const std::string& text) const
    {
        std::ofstream out(dir / offline_data_format::manifestName, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush())
            fail(shownManifest, "cannot write the file");
    }

    // The directory back as it was before: empty, or gone when it was new.
    void discardWritten() const
    {
        std::error_code error;
        fs::remove_all(dir / templateFolder, error);
        fs::remove(dir / offline_data_format::manifestName, error);
        if (createdDir)
            fs::remove(dir, error);
    }

    const fs::path dir;
    const std::string shownManifest;
    std::vector<TemplateFile> templates;
    std::uint64_t templatePixels = 0; // of the templates so far
    bool createdDir = false;
};

} // namespace

void saveOfflineData(const std::filesystem::path& dir, const PCBOfflineDataRef& data)
{
    DataSetWriter(dir).write(data);
}
