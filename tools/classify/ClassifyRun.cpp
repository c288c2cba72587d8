#include "ClassifyRun.h"

#include "ImageJobs.h"
#include "JsonLines.h"
#include "LibraryOutput.h"
#include "PictureFolders.h"
#include "ProgressBar.h"
#include "ResultTable.h"
#include "RunReport.h"
#include "RunTally.h"
#include "WholeFile.h"

#include <ClassificationResult.h>
#include <PCBOfflineDataRef.h>
#include <PCBProductNumberClassifier.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int exitOk = 0;
constexpr int exitFailure = 1;

// A data set that cannot be read ends the run: the caller reports it.
std::vector<PCBOfflineDataRef> loadReferences(const std::vector<std::string>& dirs)
{
    std::vector<PCBOfflineDataRef> dataSets;
    for (const auto& dir : dirs) {
        try {
            dataSets.push_back(loadOfflineData(std::filesystem::u8path(dir)));
        } catch (const std::exception& e) {
            throw std::runtime_error("cannot load reference data set '" + dir + "': " + e.what());
        }
    }
    return dataSets;
}

// A classifier takes data sets of one kind and rejects a list of mixed kinds
// whole, which would leave every image without a verdict: empty when the
// kinds agree, else the line naming each data set's kind.
std::string mixedKinds(const std::vector<std::string>& dirs, const std::vector<PCBOfflineDataRef>& dataSets)
{
    const bool mixed = std::any_of(dataSets.begin(), dataSets.end(),
                                   [&](const PCBOfflineDataRef& data) { return data.kind != dataSets[0].kind; });
    if (!mixed)
        return "";
    std::string line = "reference data sets of different kinds (a classifier takes data sets of one kind):";
    for (std::size_t i = 0; i < dirs.size(); ++i)
        line += (i ? ", '" : " '") + dirs[i] + "' kind " + std::to_string(dataSets[i].kind);
    return line;
}

// The run's text outputs; the files among them appear whole at the run's end.
struct Outputs {
    std::unique_ptr<WholeFile> outFile;
    std::unique_ptr<WholeFile> detailsFile;
    std::ostringstream standardOutput; // one image's text, written whole after it
    bool standardOutputFailed = false;
    std::ostream* json = nullptr;    // JSON Lines, when asked for
    std::ostream* table = nullptr;   // readable table, unless JSON goes to standard output
    std::ostream* details = nullptr; // the passes' target facts, when asked for
};

std::unique_ptr<WholeFile> openOutput(const std::optional<std::string>& path)
{
    return path ? std::make_unique<WholeFile>(std::filesystem::u8path(*path)) : nullptr;
}

void openOutputs(const ClassifyOptions& options, Outputs& outputs)
{
    outputs.outFile = openOutput(options.outPath);
    outputs.detailsFile = openOutput(options.detailsPath);
    if (outputs.outFile)
        outputs.json = &outputs.outFile->stream();
    else if (options.json)
        outputs.json = &outputs.standardOutput;
    if (!options.json)
        outputs.table = &outputs.standardOutput;
    if (outputs.detailsFile)
        outputs.details = &outputs.detailsFile->stream();
}

// False, with its line, when a file could not be written.
bool commit(const std::unique_ptr<WholeFile>& file)
{
    if (!file)
        return true;
    try {
        file->commit();
        return true;
    } catch (const std::exception& e) {
        report(e.what());
        return false;
    }
}

// "cannot read image 'a.png': no such file" on standard error; in the JSON
// line and the table, where the path stands beside it, without the path.
void writeFailure(const Outputs& output, const std::string& image, const ImageOutcome& outcome)
{
    report(outcome.failureLine(image));
    if (output.json)
        writeJsonLine(*output.json, jsonOutcome(image, outcome));
    if (output.table)
        writeTableError(*output.table, image, outcome.error());
}

void writeOutcome(const Outputs& output, const std::string& image, const ImageOutcome& outcome)
{
    if (!outcome.classified()) {
        writeFailure(output, image, outcome);
        return;
    }
    // A record whose status says the image was not classified is written as
    // the library gave it, and its line says why the image failed.
    if (!outcome.succeeded())
        report(outcome.failureLine(image));
    if (output.json)
        writeJsonLine(*output.json, jsonOutcome(image, outcome));
    if (output.table)
        writeTable(*output.table, image, outcome.result, outcome.verdict);
}

// False, with its line the first time, when standard output cannot take the
// image's text.
bool writeStandardOutput(Outputs& output)
{
    std::cout << output.standardOutput.str() << std::flush;
    const bool written = static_cast<bool>(std::cout);
    output.standardOutput.str("");
    if (!written && !output.standardOutputFailed)
        report("cannot write to standard output");
    output.standardOutputFailed = output.standardOutputFailed || !written;
    return written;
}

// The bar's words while an image is classified: its file's name and the
// verdicts so far per product.
std::string classifyingNote(const ImageArgument& input, const RunTally& tally)
{
    return std::filesystem::u8path(input.path).filename().u8string() + "  " + tally.productCounts();
}

// The report's pages while the run goes on: rewritten after the first image
// and then every few seconds, so that a run cut short leaves whole pages
// that say so, beside the pictures they show: a row enters the report once
// its pictures are written.
class ReportPage {
public:
    ReportPage(const std::optional<std::filesystem::path>& dir, std::size_t images) : images(images)
    {
        if (dir)
            pages.emplace(*dir, images);
    }

    bool wanted() const { return pages.has_value(); }

    // The row of an image whose pictures are being written.
    void waitForPictures(ReportRow row)
    {
        if (wanted())
            pending = std::move(row);
    }

    // The pictures of the image before are written, but for those of
    // `problems` (each reported here): its row enters the page. False when
    // there were problems.
    bool picturesWritten(const std::vector<std::string>& problems, const RunTally& tally)
    {
        for (const std::string& problem : problems)
            report(problem);
        if (pending) {
            add(*pending, tally);
            pending.reset();
        }
        return problems.empty();
    }

    // The page of the whole run; false, with its line, when it cannot be written.
    bool finish(const RunTally& tally)
    {
        std::string problem;
        write(tally, problem);
        return problem.empty();
    }

private:
    void add(const ReportRow& row, const RunTally& tally)
    {
        pages->add(row);
        const auto now = std::chrono::steady_clock::now();
        if (pages->rows() < images && failed.empty() && (pages->rows() == 1 || now - written >= interval)) {
            write(tally, failed);
            written = now;
        }
    }

    void write(const RunTally& tally, std::string& problem)
    {
        try {
            pages->write(tally.summary());
        } catch (const std::exception& e) {
            if (failed != e.what()) // each problem once
                report(e.what());
            problem = e.what();
        }
    }

    static constexpr std::chrono::seconds interval{2};
    const std::size_t images;
    std::optional<RunReport> pages;
    std::optional<ReportRow> pending;
    std::chrono::steady_clock::time_point written;
    std::string failed; // why the page could not be written while the run went on
};

} // namespace

int runClassification(const ClassifyOptions& options)
{
    std::vector<PCBOfflineDataRef> dataSets;
    try {
        dataSets = loadReferences(options.references);
    } catch (const std::exception& e) {
        report(e.what());
        return exitFailure;
    }
    if (const std::string problem = mixedKinds(options.references, dataSets); !problem.empty()) {
        report(problem);
        return exitFailure;
    }

    const std::optional<LockedPictureFolders> lockedFolders = preparePictureFolders(options);
    if (!lockedFolders)
        return exitFailure;
    const PictureFolders& pictureFolders = lockedFolders->folders;
    Outputs output;
    try {
        openOutputs(options, output);
    } catch (const std::exception& e) {
        report(e.what());
        return exitFailure;
    }

    const std::vector<ImageArgument> inputs = expandImageArguments(options.images);
    LibraryProgressLines libraryLines(options.quiet); // outlives the jobs, whose calls hand it lines
    std::unique_ptr<ImageJobs> jobs;
    try {
        jobs = startImageJobs(inputs, dataSets, options, pictureFolders.overlays.empty() ? 0 : options.overlayWidth);
    } catch (const std::exception& e) {
        report(e.what()); // the jobs' threads could not start
        return exitFailure;
    }
    RunTally tally;
    ProgressBar progress(inputs.size(), "img");
    ReportPage page(pictureFolders.report, inputs.size());
    PictureWriter pictureWriter(pictureFolders);
    bool allDone = true;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const ImageArgument& input = inputs[i];
        // The bar stays on screen while the image is classified.
        const std::string note = classifyingNote(input, tally);
        progress.show(tally.done(), note);
        ImageOutcome outcome = jobs->take(i, [&] { progress.show(tally.done(), note); });
        // It makes room for the library's lines and the image's own.
        progress.clear();
        libraryLines.passOn();
        writeOutcome(output, input.path, outcome);
        if (outcome.succeeded())
            tally.addVerdict(outcome.verdict);
        else
            tally.addFailure();
        // The exit status counts what could not be read or classified; a
        // record the library answered with another status is still a record.
        allDone = outcome.classified() && allDone;
        allDone = writeStandardOutput(output) && allDone;

        ImagePictures pictures{input.name, page.wanted() ? outcome.board : cv::Mat(), std::move(outcome.drawn),
                               outcome.classified() ? std::optional(outcome.verdict) : std::nullopt,
                               outcome.verdictForm};
        ReportRow row{input.path, outcome.error(), outcome.result, outcome.verdict, "", {}, outcome.verdictForm};
        enterPictures(pictures, row);
        allDone = page.picturesWritten(pictureWriter.finish(), tally) && allDone;
        pictureWriter.start(std::move(pictures));
        page.waitForPictures(std::move(row));
        if (output.details)
            for (const nlohmann::ordered_json& line : outcome.details)
                writeJsonLine(*output.details, line);
    }
    progress.clear();
    allDone = page.picturesWritten(pictureWriter.finish(), tally) && allDone;
    jobs.reset();
    libraryLines.passOn();

    if (inputs.size() > 1)
        (options.json ? std::cerr : std::cout) << "summary: " << tally.summary() << '\n' << std::flush;
    if (page.wanted())
        allDone = page.finish(tally) && allDone;
    allDone = commit(output.outFile) && allDone;
    allDone = commit(output.detailsFile) && allDone;
    return allDone ? exitOk : exitFailure;
}
