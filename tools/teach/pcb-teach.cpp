// pcb-teach: makes a reference data set from golden images of good boards:
// templates cut from the first golden as the classifier's stretching sees
// it, targets picked and their uniqueSize measured on the board itself (and
// on every further golden, registered onto the first), then a self-check
// that classifies simulated placements of each golden with the data set
// just written.

#include "CommandLine.h"
#include "LibraryOutput.h"
#include "OutFolder.h"
#include "TeachCommandLine.h"
#include "TeachInputs.h"
#include "TeachSummary.h"
#include "Teaching.h"
#include "WholeFile.h"
#include "teach/TeachReport.h"

#include <CLI/CLI.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>

#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int exitOk = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;
constexpr int exitNotRecommended = 3; // written, but the summary warns

// The report picture, written whole beside its own destination (which may
// lie on another file system than --out); renamed into place by commit()
// once the data set is.
std::unique_ptr<WholeFile> writeReport(const TeachOptions& options, const TeachInputs& inputs,
                                       const Teaching& teaching)
{
    const fs::path report = fs::u8path(*options.report);
    std::vector<uchar> bytes;
    try {
        if (!cv::imencode(report.extension().u8string(),
                          teach::drawReport(inputs.golden, teaching.chosen.targets, inputs.excluded), bytes))
            throw TeachError("cannot write report '" + report.u8string() + "': it could not be encoded");
    } catch (const cv::Exception& e) {
        throw TeachError("cannot write report '" + report.u8string() + "': " + oneLine(e.what()));
    }
    auto file = std::make_unique<WholeFile>(report, "report");
    file->stream().write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
}

// The checks that need no work, before any.
fs::path checkedOut(const TeachOptions& options)
{
    checkReport(options);
    const fs::path out = outPath(options);
    cleanUpStaleWork(out);
    try {
        checkOut(options, out);
    } catch (const TeachError& e) {
        throw TeachError(std::string(e.what()) + "; nothing written");
    }
    return out;
}

int run(const TeachOptions& options)
{
    TeachInputs inputs = readDocuments(options);
    const fs::path out = checkedOut(options);
    readGoldens(options, inputs);
    const teach::BoardRegion board = findTaughtBoard(options, inputs);

    // Held from before the work begins until --out is replaced.
    const std::unique_ptr<RunLock> lock = lockOut(options, out);
    const WorkDirectory work(out);
    Teaching teaching;
    {
        // The library's progress lines go to standard error, after the work.
        const LibraryProgressLines libraryLines(options.quiet);
        teaching = teachProduct(options, inputs, board, work.path);
    }
    const std::unique_ptr<WholeFile> report = options.report ? writeReport(options, inputs, teaching) : nullptr;
    work.replaceOut(options, teaching.chosen.dir);
    if (report)
        report->commit();
    writeSummary(std::cout, options, inputs, teaching);
    return teaching.recommended() ? exitOk : exitNotRecommended;
}

} // namespace

int main(int argc, char** argv)
{
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    TeachOptions options;
    CLI::App app("", "pcb-teach");
    describeCommandLine(app, options);
    if (const std::optional<int> status = parseCommandLine(app, argc, argv))
        return *status;
    if (!options.pixelSize && !options.calibration) {
        report("give exactly one of --pixel-size and --calibration (see 'pcb-teach --help')");
        return exitUsage;
    }
    try {
        return run(options);
    } catch (const UsageError& e) {
        report(std::string(e.what()) + " (see 'pcb-teach --help')");
        return exitUsage;
    } catch (const std::exception& e) {
        report(e.what());
        return exitFailure;
    }
}
