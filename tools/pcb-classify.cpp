// pcb-classify: classifies board images against candidate products' reference
// data sets with one classifier and prints, per image, every candidate's score
// lists of the upright and of the 180-degree pass and the verdict, as JSON
// Lines or a table; on request also pictures of every pass, the passes'
// target facts and an HTML report of the run. It uses only the host interface
// of the installed library.

#include "CommandLine.h"
#include "ImageList.h"
#include "LibraryOutput.h"
#include "PassRecorder.h"
#include "ProgressBar.h"
#include "RunReport.h"
#include "RunTally.h"

#include <ClassificationResult.h>
#include <PCBOfflineDataRef.h>
#include <PCBProductNumberClassifier.h>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iomanip>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>


namespace {

namespace fs = std::filesystem;

constexpr int exitOk = 0;
constexpr int exitFailure = 1;

struct Options {
    std::vector<std::string> references;
    ImageMetadata metadata;
    bool json = false;
    std::optional<std::string> outPath;
    bool quiet = false;
    std::optional<std::string> overlayDir;
    int overlayWidth = 640;
    std::optional<std::string> detailsPath;
    std::optional<std::string> reportDir;
    std::vector<std::string> images;

    bool watchesPasses() const { return overlayDir || detailsPath || reportDir; }
};

// A 32-bit integer written in decimal, handed on without leading zeros:
// CLI11 alone would read "010" as octal and "0x10" as hexadecimal, and an
// empty text as 0.
std::string decimalInt32(std::string& text)
{
    std::int32_t value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end)
        return "expects a 32-bit integer, got '" + text + "'";
    text = std::to_string(value);
    return "";
}

void describeCommandLine(CLI::App& app, Options& options)
{
    app.description("Classifies each board image against every reference data set, with one\n"
                    "classifier built from the data sets in the order given, and prints each\n"
                    "candidate's target scores for the board as it lies and turned by 180 degrees.");
    app.add_option("--reference", options.references, "a reference data set directory (dataset.json); repeatable")
        ->type_name("DIR")
        ->required()
        ->allow_extra_args(false);
    app.add_option("--text", options.metadata.text, "metadata text handed back in every result")->type_name("T");
    const CLI::Validator int32(decimalInt32, "");
    app.add_option("--number0", options.metadata.number0, "first metadata number (default 0)")
        ->type_name("N")
        ->transform(int32);
    app.add_option("--number1", options.metadata.number1, "second metadata number (default 0)")
        ->type_name("N")
        ->transform(int32);
    app.add_flag("--json", options.json, "print one JSON object per image (JSON Lines) instead of a table");
    app.add_option("--out", options.outPath, "write the JSON Lines to FILE instead of standard output")
        ->type_name("FILE");
    app.add_flag("--quiet", options.quiet,
                 "drop the library's progress lines, which otherwise go to standard error");
    app.add_option("--overlay", options.overlayDir,
                   "write per image and candidate a PNG of both passes' targets into DIR")
        ->type_name("DIR");
    app.add_option("--overlay-width", options.overlayWidth,
                   "largest width of each pass's half of a picture, in pixels (default 640)")
        ->type_name("N")
        ->check(CLI::Range(160, 8192));
    app.add_option("--details", options.detailsPath, "write every pass's target facts to FILE as JSON Lines")
        ->type_name("FILE");
    app.add_option("--report", options.reportDir, "write an HTML report of the run, DIR/index.html")
        ->type_name("DIR");
    app.add_option("IMAGE", options.images,
                   "board images, classified in the order given; a directory stands for its image files, "
                   "sorted by name")
        ->required();
    app.set_version_flag("--version", pcbClassifierVersion(), "print the library's version and exit");
    app.footer("Standard output carries only the table or the JSON Lines. On a terminal, standard error\n"
               "shows a progress bar; a run over several images ends with a summary line (on standard\n"
               "error with --json). Exit status: 0 every image classified, 1 a data set, an image or a\n"
               "directory could not be read or classified, or an output could not be written, 2 usage error.\n"
               "The diagnostic log is written to DebugMessage/Quistor.log under the working directory.");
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

nlohmann::ordered_json jsonVerdict(const ClassificationVerdict& verdict)
{
    nlohmann::ordered_json entry;
    entry["primaryId"] = verdict.primaryId;
    entry["secondaryId"] = verdict.secondaryId;
    entry["orientation"] = verdict.orientation;
    entry["score"] = verdict.score;
    entry["margin"] = verdict.margin;
    return entry;
}

nlohmann::ordered_json jsonRecord(const std::string& image, const ClassificationResult& result,
                                  const ClassificationVerdict& verdict)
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
    record["verdict"] = jsonVerdict(verdict);
    return record;
}

// In place of the record of an image that could not be read or classified.
nlohmann::ordered_json jsonError(const std::string& image, const std::string& message)
{
    return {{"image", image}, {"error", message}};
}

void writeJsonLine(std::ostream& out, const nlohmann::ordered_json& line)
{
    // Paths and identifiers are bytes; invalid UTF-8 is replaced rather than refused.
    out << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n' << std::flush;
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

std::string verdictLine(const ClassificationVerdict& verdict)
{
    std::ostringstream line;
    line << "verdict:  ";
    if (verdict.candidate < 0)
        line << "none";
    else
        line << (verdict.secondaryId.empty() ? verdict.primaryId : verdict.primaryId + "/" + verdict.secondaryId)
             << ' ' << verdict.orientation;
    line << std::fixed << std::setprecision(3) << " (score " << verdict.score << ", margin " << verdict.margin
         << ")\n";
    return line.str();
}

void writeTable(std::ostream& out, const std::string& image, const ClassificationResult& result,
                const ClassificationVerdict& verdict)
{
    out << "image:    " << image << '\n'
        << "status:   " << result.status << " (" << statusText(result.status) << "), kind " << result.kind
        << '\n'
        << "metadata: text \"" << result.metadata.text << "\", number0 " << result.metadata.number0
        << ", number1 " << result.metadata.number1 << '\n';
    if (result.candidates.empty()) {
        out << "  no candidates\n" << verdictLine(verdict) << '\n' << std::flush;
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
    out << verdictLine(verdict) << '\n' << std::flush;
}

void writeTableError(std::ostream& out, const std::string& image, const std::string& message)
{
    out << "image:    " << image << '\n' << "error:    " << message << "\n\n" << std::flush;
}

// ---- Run ----

// Why an image has no record, in one line.
class ImageFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The board as OpenCV reads it, or the reason it cannot be read.
cv::Mat readBoard(const std::string& image)
{
    std::error_code error;
    const fs::file_status status = fs::status(image, error);
    if (!fs::exists(status))
        throw ImageFailure("no such file");
    // Asked before reading: a FIFO would wait for a writer. (A directory among
    // the arguments stands for its images and never comes here.)
    if (!fs::is_regular_file(status))
        throw ImageFailure("not a regular file");
    cv::Mat board;
    try {
        board = cv::imread(image, cv::IMREAD_COLOR);
    } catch (const cv::Exception& e) {
        // OpenCV refuses an image whose header states more pixels than its
        // limit (OPENCV_IO_MAX_IMAGE_PIXELS, 2^30 by default; 2^20 a side)
        // with an error from this check.
        if (e.func == "validateInputImageSize")
            throw ImageFailure("larger than OpenCV's pixel limit");
        throw ImageFailure("OpenCV cannot decode it: " + oneLine(e.what()));
    }
    if (board.empty())
        throw ImageFailure(std::ifstream(image) ? "not an image OpenCV can read" : "cannot open the file");
    return board;
}

struct Output {
    std::ostream* json = nullptr;    // JSON Lines, when asked for
    std::ostream* table = nullptr;   // readable table, unless JSON goes to standard output
    std::ostream* details = nullptr; // the passes' target facts, when asked for
};

// "cannot read image 'a.png': no such file" on standard error; in the JSON
// line and the table, where the path stands beside it, without the path.
void writeFailure(const Output& output, const std::string& image, const std::string& action,
                  const std::string& reason)
{
    report(action + " '" + image + "': " + reason);
    const std::string message = action + ": " + reason;
    if (output.json)
        writeJsonLine(*output.json, jsonError(image, message));
    if (output.table)
        writeTableError(*output.table, image, message);
}

// An image as read, ahead of its classification: the board, or the failure
// to report in its place.
struct ReadImage {
    cv::Mat board;
    std::string action; // "cannot read directory" or "cannot read image"; empty when read
    std::string reason;
};

ReadImage readImage(const ImageInput& input)
{
    if (!input.error.empty())
        return {{}, "cannot read directory", input.error};
    try {
        return {readBoard(input.path), "", ""};
    } catch (const ImageFailure& e) {
        return {{}, "cannot read image", e.what()};
    }
}

// Reads and decodes the next image on its own thread while the current one
// is classified; the images still come, and are classified, in their order.
class ImageLookahead {
public:
    explicit ImageLookahead(const std::vector<ImageInput>& inputs) : inputs(inputs) { startReading(0); }

    // The image at `index`, which is the next one; starts reading the one after.
    ReadImage take(std::size_t index)
    {
        ReadImage image = next.get();
        startReading(index + 1);
        return image;
    }

private:
    void startReading(std::size_t index)
    {
        if (index < inputs.size())
            next = std::async(std::launch::async, readImage, std::cref(inputs[index]));
    }

    const std::vector<ImageInput>& inputs;
    std::future<ReadImage> next;
};

// What became of one image.
struct ImageOutcome {
    bool classified = false;
    cv::Mat board;
    ClassificationResult result;
    ClassificationVerdict verdict;
    std::string error;
};

// Reports its own failure, or that of reading the image.
ImageOutcome classifyImage(PCBProductNumberClassifier& classifier, const ImageInput& input, ReadImage image,
                           const Options& options, const Output& output)
{
    ImageOutcome outcome;
    if (!image.action.empty()) {
        outcome.error = image.action + ": " + image.reason;
        writeFailure(output, input.path, image.action, image.reason);
        return outcome;
    }
    outcome.board = std::move(image.board);
    try {
        const LibraryOutputCapture capture(options.quiet);
        outcome.result = decodeClassificationResult(classifier.classify(outcome.board, options.metadata));
    } catch (const std::exception& e) {
        outcome.error = "cannot classify image: " + oneLine(e.what());
        writeFailure(output, input.path, "cannot classify image", oneLine(e.what()));
        return outcome;
    }
    outcome.classified = true;
    outcome.verdict = chooseVerdict(outcome.result);
    if (output.json)
        writeJsonLine(*output.json, jsonRecord(input.path, outcome.result, outcome.verdict));
    if (output.table)
        writeTable(*output.table, input.path, outcome.result, outcome.verdict);
    return outcome;
}

// ---- Pictures and report ----

// A directory the run writes into, made if missing; one line and false when
// it is not a directory or cannot be written.
bool prepareDirectory(const std::string& option, const fs::path& dir)
{
    std::error_code error;
    fs::create_directories(dir, error);
    if (!error && !fs::is_directory(dir, error))
        error = std::make_error_code(std::errc::not_a_directory);
    if (!error) {
        const fs::path probe = dir / ".pcb-classify-probe";
        if (!std::ofstream(probe))
            error = std::make_error_code(std::errc::permission_denied);
        std::error_code leftBehind; // a probe that could not be made is not there to remove
        fs::remove(probe, leftBehind);
    }
    if (error)
        report("cannot write into " + option + " directory '" + dir.string() + "': " + error.message());
    return !error;
}

bool writePicture(const fs::path& file, const cv::Mat& picture)
{
    bool written = false;
    try {
        written = cv::imwrite(file.string(), picture, {cv::IMWRITE_PNG_COMPRESSION, 9});
    } catch (const cv::Exception&) {
        written = false;
    }
    if (!written)
        report("cannot write picture '" + file.string() + "'");
    return written;
}

cv::Mat thumbnail(const cv::Mat& board)
{
    constexpr int width = 160;
    cv::Mat small;
    cv::resize(board, small, cv::Size(), static_cast<double>(width) / board.cols,
               static_cast<double>(width) / board.cols, cv::INTER_AREA);
    return small;
}

// Where the run's pictures go: --overlay DIR and the report's own folder.
struct PictureDirs {
    std::vector<fs::path> overlays;
    std::optional<fs::path> report;
};

const char* const reportOverlays = "overlays";
const char* const reportThumbnails = "thumbnails";

std::optional<PictureDirs> preparePictureDirs(const Options& options)
{
    PictureDirs dirs;
    if (options.overlayDir) {
        if (!prepareDirectory("--overlay", *options.overlayDir))
            return std::nullopt;
        dirs.overlays.push_back(*options.overlayDir);
    }
    if (options.reportDir) {
        const fs::path report = *options.reportDir;
        if (!prepareDirectory("--report", report) || !prepareDirectory("--report", report / reportOverlays) ||
            !prepareDirectory("--report", report / reportThumbnails))
            return std::nullopt;
        dirs.overlays.push_back(report / reportOverlays);
        dirs.report = report;
    }
    return dirs;
}

// Writes the image's pictures and details; false when one could not be written.
bool writeImageFiles(const PictureDirs& dirs, const ImageInput& input, const ImageOutcome& outcome,
                     const PassRecorder& recorder, const Output& output, ReportRow* row)
{
    bool written = true;
    for (const CandidateOverlay& overlay : recorder.overlays) {
        for (const fs::path& dir : dirs.overlays)
            written = writePicture(dir / overlay.fileName, overlay.picture) && written;
        if (row)
            row->overlays.push_back(std::string(reportOverlays) + "/" + overlay.fileName);
    }
    if (output.details)
        for (const nlohmann::ordered_json& line : recorder.details)
            writeJsonLine(*output.details, line);
    if (row && !outcome.board.empty()) {
        row->thumbnail = std::string(reportThumbnails) + "/" + input.name + ".jpg";
        written = writePicture(*dirs.report / row->thumbnail, thumbnail(outcome.board)) && written;
    }
    return written;
}

bool openOutput(std::ofstream& file, const std::optional<std::string>& path)
{
    if (!path)
        return true;
    file.open(*path, std::ios::binary | std::ios::trunc);
    if (!file)
        report("cannot open output file '" + *path + "'");
    return static_cast<bool>(file);
}

bool flushOutput(std::ofstream& file, const std::optional<std::string>& path)
{
    if (!path || file.flush())
        return true;
    report("cannot write output file '" + *path + "'");
    return false;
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
    std::ofstream detailsFile;
    const std::optional<PictureDirs> pictureDirs = preparePictureDirs(options);
    if (!pictureDirs || !openOutput(outFile, options.outPath) || !openOutput(detailsFile, options.detailsPath))
        return exitFailure;
    Output output;
    if (options.outPath)
        output.json = &outFile;
    else if (options.json)
        output.json = &std::cout;
    if (!options.json)
        output.table = &std::cout;
    if (options.detailsPath)
        output.details = &detailsFile;

    PCBProductNumberClassifier classifier(dataSets);
    PassRecorder recorder(pictureDirs->overlays.empty() ? 0 : options.overlayWidth, options.detailsPath.has_value());
    if (options.watchesPasses())
        classifier.setPassObserver([&recorder](const PassFacts& pass) { recorder.observe(pass); });

    const std::vector<ImageInput> inputs = expandImageArguments(options.images);
    RunTally tally;
    ProgressBar progress(inputs.size());
    std::vector<ReportRow> rows;
    bool allDone = true;
    ImageLookahead lookahead(inputs);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const ImageInput& input = inputs[i];
        ReadImage image = lookahead.take(i);
        progress.clear();
        recorder.startImage(input.path, input.name);
        const ImageOutcome outcome = classifyImage(classifier, input, std::move(image), options, output);
        if (outcome.classified)
            tally.addVerdict(outcome.verdict);
        else
            tally.addFailure();
        allDone = outcome.classified && allDone;

        ReportRow row{input.path, outcome.error, outcome.result, outcome.verdict, "", {}};
        allDone = writeImageFiles(*pictureDirs, input, outcome, recorder, output,
                                  pictureDirs->report ? &row : nullptr) &&
                  allDone;
        if (pictureDirs->report)
            rows.push_back(std::move(row));
        progress.show(tally);
    }
    progress.clear();

    if (inputs.size() > 1)
        (options.json ? std::cerr : std::cout) << "summary: " << tally.summary() << '\n' << std::flush;
    if (pictureDirs->report) {
        try {
            writeReport(*pictureDirs->report, tally.summary(), rows);
        } catch (const std::exception& e) {
            report(e.what());
            allDone = false;
        }
    }
    allDone = flushOutput(outFile, options.outPath) && allDone;
    allDone = flushOutput(detailsFile, options.detailsPath) && allDone;
    return allDone ? exitOk : exitFailure;
}

} // namespace

int main(int argc, char** argv)
{
    // Every problem is reported here, one line per file; OpenCV's own
    // warnings (an unreadable image, for one) would only add lines.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    Options options;
    CLI::App app("", "pcb-classify");
    describeCommandLine(app, options);
    if (const std::optional<int> status = parseCommandLine(app, argc, argv))
        return *status;
    return run(options);
}
