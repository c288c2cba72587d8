// pcb-classify: classifies board images against candidate products' reference
// data sets with one classifier and prints, per image, every candidate's score
// lists of the upright and of the 180-degree pass, as JSON Lines or a table.
// It uses only the host interface of the installed library.

#include <ClassificationResult.h>
#include <PCBOfflineDataRef.h>
#include <PCBProductNumberClassifier.h>

#include <nlohmann/json.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <exception>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr int exitOk = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

const char* const usageText =
    "Usage: pcb-classify --reference DIR [--reference DIR ...] [--text T] [--number0 N]\n"
    "                    [--number1 N] [--json] [--out FILE] IMAGE [IMAGE ...]\n"
    "\n"
    "Classifies each board image against every reference data set, with one\n"
    "classifier built from the data sets in the order given, and prints each\n"
    "candidate's target scores for the board as it lies and turned by 180 degrees.\n"
    "\n"
    "  --reference DIR  a reference data set directory (dataset.json); repeatable\n"
    "  --text T         metadata text handed back in every result\n"
    "  --number0 N      first metadata number (32-bit integer, default 0)\n"
    "  --number1 N      second metadata number (32-bit integer, default 0)\n"
    "  --json           print one JSON object per image (JSON Lines) instead of a table\n"
    "  --out FILE       write the JSON Lines to FILE instead of standard output;\n"
    "                   without --json the table still goes to standard output\n"
    "  --help           print this text and exit\n"
    "\n"
    "Exit status: 0 every image classified, 1 a data set or an image could not be\n"
    "read or classified, 2 usage error. The diagnostic log is written to\n"
    "DebugMessage/Quistor.log under the working directory.\n";

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Options {
    std::vector<std::string> references;
    ImageMetadata metadata;
    bool json = false;
    std::optional<std::string> outPath;
    std::vector<std::string> images;
    bool help = false;
};

std::int32_t parseInt32(const std::string& option, const std::string& text)
{
    std::int32_t value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end)
        throw UsageError(option + " expects a 32-bit integer, got '" + text + "'");
    return value;
}

Options parseArguments(const std::vector<std::string>& args)
{
    Options options;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto value = [&]() -> const std::string& {
            if (i + 1 == args.size())
                throw UsageError(arg + " needs a value");
            return args[++i];
        };
        if (optionsEnded || arg.size() < 2 || arg[0] != '-')
            options.images.push_back(arg);
        else if (arg == "--")
            optionsEnded = true;
        else if (arg == "--help") {
            options.help = true;
            return options;
        } else if (arg == "--reference")
            options.references.push_back(value());
        else if (arg == "--text")
            options.metadata.text = value();
        else if (arg == "--number0")
            options.metadata.number0 = parseInt32(arg, value());
        else if (arg == "--number1")
            options.metadata.number1 = parseInt32(arg, value());
        else if (arg == "--json")
            options.json = true;
        else if (arg == "--out")
            options.outPath = value();
        else
            throw UsageError("unknown option '" + arg + "'");
    }
    if (options.references.empty())
        throw UsageError("at least one --reference DIR is required");
    if (options.images.empty())
        throw UsageError("at least one IMAGE is required");
    return options;
}

// Messages of OpenCV errors span several lines; a report stays on one.
std::string oneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

void report(const std::string& message)
{
    std::cerr << "pcb-classify: " << oneLine(message) << '\n';
}

// A data set that cannot be read ends the run: the caller reports it.
std::vector<PCBOfflineDataRef> loadReferences(const std::vector<std::string>& dirs)
{
    std::vector<PCBOfflineDataRef> dataSets;
    for (const auto& dir : dirs) {
        try {
            dataSets.push_back(loadOfflineData(dir));
        } catch (const std::exception& e) {
            throw std::runtime_error("cannot load reference data set '" + dir + "': " + e.what());
        }
    }
    return dataSets;
}

// ---- JSON Lines ----

// A float is stored widened to double: the shortest text that reads back as
// that double also reads back as the very same float.
nlohmann::ordered_json jsonValues(const std::vector<float>& values)
{
    auto array = nlohmann::ordered_json::array();
    for (const float value : values)
        array.push_back(static_cast<double>(value));
    return array;
}

nlohmann::ordered_json jsonRecord(const std::string& image, const ClassificationResult& result)
{
    nlohmann::ordered_json record;
    record["image"] = image;
    record["kind"] = result.kind;
    record["status"] = result.status;
    record["metadata"]["text"] = result.metadata.text;
    record["metadata"]["number0"] = result.metadata.number0;
    record["metadata"]["number1"] = result.metadata.number1;
    record["candidates"] = nlohmann::ordered_json::array();
    for (const auto& candidate : result.candidates) {
        nlohmann::ordered_json entry;
        entry["primaryId"] = candidate.primaryId;
        entry["secondaryId"] = candidate.secondaryId;
        entry["originValues"] = jsonValues(candidate.originValues);
        entry["rotatedValues"] = jsonValues(candidate.rotatedValues);
        record["candidates"].push_back(std::move(entry));
    }
    return record;
}

void writeJsonLine(std::ostream& out, const std::string& image, const ClassificationResult& result)
{
    // Paths and identifiers are bytes; invalid UTF-8 is replaced rather than refused.
    out << jsonRecord(image, result).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
        << '\n'
        << std::flush;
}

// ---- Table ----

struct ValueSummary {
    std::size_t count = 0;
    double mean = 0.0;
    float min = 0.0f;
};

ValueSummary summarise(const std::vector<float>& values)
{
    ValueSummary summary;
    summary.count = values.size();
    if (values.empty())
        return summary;
    double sum = 0.0;
    for (const float value : values)
        sum += value;
    summary.mean = sum / static_cast<double>(values.size());
    summary.min = *std::min_element(values.begin(), values.end());
    return summary;
}

// The orientation whose targets were found better on average.
std::string betterOrientation(const ValueSummary& upright, const ValueSummary& rotated)
{
    const double none = -std::numeric_limits<double>::infinity();
    const double uprightMean = upright.count ? upright.mean : none;
    const double rotatedMean = rotated.count ? rotated.mean : none;
    if (uprightMean > rotatedMean)
        return "upright";
    if (rotatedMean > uprightMean)
        return "rotated";
    return "-";
}

std::string statusText(std::int32_t status)
{
    switch (status) {
    case 1:
        return "classified";
    case -1:
        return "empty image";
    case -3:
        return "no usable reference data";
    default:
        return "incomplete";
    }
}

std::string candidateName(const CandidateResult& candidate)
{
    return candidate.secondaryId.empty() ? candidate.primaryId
                                         : candidate.primaryId + "/" + candidate.secondaryId;
}

// One orientation's columns: count, mean and minimum of its values.
struct SummaryCells {
    std::string count;
    std::string mean;
    std::string min;
};

SummaryCells summaryCells(const ValueSummary& summary)
{
    if (summary.count == 0)
        return {"0", "-", "-"};
    std::ostringstream mean;
    std::ostringstream min;
    mean << std::fixed << std::setprecision(3) << summary.mean;
    min << std::fixed << std::setprecision(3) << summary.min;
    return {std::to_string(summary.count), mean.str(), min.str()};
}

constexpr int countWidth = 6;
constexpr int scoreWidth = 8;
constexpr int groupWidth = countWidth + 2 * scoreWidth;
constexpr int groupGap = 3;

std::string centred(const std::string& text, int width)
{
    const int left = std::max(0, (width - static_cast<int>(text.size())) / 2);
    return std::string(static_cast<std::size_t>(left), ' ') + text +
           std::string(static_cast<std::size_t>(std::max(0, width - left - static_cast<int>(text.size()))), ' ');
}

void writeRow(std::ostream& out, int nameWidth, const std::string& name, const SummaryCells& upright,
              const SummaryCells& rotated, const std::string& better)
{
    out << "  " << std::left << std::setw(nameWidth) << name << std::right;
    for (const SummaryCells* cells : {&upright, &rotated})
        out << std::string(groupGap, ' ') << std::setw(countWidth) << cells->count << std::setw(scoreWidth)
            << cells->mean << std::setw(scoreWidth) << cells->min;
    out << std::string(groupGap, ' ') << better << '\n';
}

void writeTable(std::ostream& out, const std::string& image, const ClassificationResult& result)
{
    out << "image:    " << image << '\n'
        << "status:   " << result.status << " (" << statusText(result.status) << "), kind " << result.kind
        << '\n'
        << "metadata: text \"" << result.metadata.text << "\", number0 " << result.metadata.number0
        << ", number1 " << result.metadata.number1 << '\n';
    if (result.candidates.empty()) {
        out << "  no candidates\n\n" << std::flush;
        return;
    }
    int nameWidth = static_cast<int>(std::string("candidate").size());
    for (const auto& candidate : result.candidates)
        nameWidth = std::max(nameWidth, static_cast<int>(candidateName(candidate).size()));
    std::string groups = "  " + std::string(static_cast<std::size_t>(nameWidth), ' ');
    for (const char* group : {"upright", "rotated 180"})
        groups += std::string(groupGap, ' ') + centred(group, groupWidth);
    groups.erase(groups.find_last_not_of(' ') + 1);
    out << groups << '\n';
    const SummaryCells heading{"n", "mean", "min"};
    writeRow(out, nameWidth, "candidate", heading, heading, "better");
    for (const auto& candidate : result.candidates) {
        const ValueSummary upright = summarise(candidate.originValues);
        const ValueSummary rotated = summarise(candidate.rotatedValues);
        writeRow(out, nameWidth, candidateName(candidate), summaryCells(upright), summaryCells(rotated),
                 betterOrientation(upright, rotated));
    }
    out << '\n' << std::flush;
}

// ---- Run ----

struct Output {
    std::ostream* json = nullptr;  // JSON Lines, when asked for
    std::ostream* table = nullptr; // readable table, unless JSON goes to standard output
};

// Reports its own failure; returns whether the image was classified.
bool classifyImage(PCBProductNumberClassifier& classifier, const std::string& image,
                   const ImageMetadata& metadata, const Output& output)
{
    try {
        const cv::Mat board = cv::imread(image, cv::IMREAD_COLOR);
        if (board.empty()) {
            report("cannot read image '" + image + "'");
            return false;
        }
        const ClassificationResult result = decodeClassificationResult(classifier.classify(board, metadata));
        if (output.json)
            writeJsonLine(*output.json, image, result);
        if (output.table)
            writeTable(*output.table, image, result);
        return true;
    } catch (const std::exception& e) {
        report("cannot classify image '" + image + "': " + e.what());
        return false;
    }
}

int run(const Options& options)
{
    std::vector<PCBOfflineDataRef> dataSets;
    try {
        dataSets = loadReferences(options.references);
    } catch (const std::exception& e) {
        report(e.what());
        return exitFailure;
    }

    std::ofstream outFile;
    Output output;
    if (options.outPath) {
        outFile.open(*options.outPath, std::ios::binary | std::ios::trunc);
        if (!outFile) {
            report("cannot open output file '" + *options.outPath + "'");
            return exitFailure;
        }
        output.json = &outFile;
    } else if (options.json)
        output.json = &std::cout;
    if (!options.json)
        output.table = &std::cout;

    PCBProductNumberClassifier classifier(dataSets);
    bool allClassified = true;
    for (const auto& image : options.images)
        allClassified = classifyImage(classifier, image, options.metadata, output) && allClassified;

    if (options.outPath && !outFile.flush()) {
        report("cannot write output file '" + *options.outPath + "'");
        return exitFailure;
    }
    return allClassified ? exitOk : exitFailure;
}

} // namespace

int main(int argc, char** argv)
{
    // Every problem is reported here, one line per file; OpenCV's own
    // warnings (an unreadable image, for one) would only add lines.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    Options options;
    try {
        options = parseArguments(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        report(std::string(e.what()) + " (see 'pcb-classify --help')");
        return exitUsage;
    }
    if (options.help) {
        std::cout << usageText;
        return exitOk;
    }
    return run(options);
}
