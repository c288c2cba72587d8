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
#include "teach/TeachReport.h"

#include <CLI/CLI.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>

#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>

namespace {

namespace fs = std::filesystem;

constexpr int exitOk = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;
constexpr int exitNotRecommended = 3; // written, but the summary warns

void writeReport(const TeachOptions& options, const TeachInputs& inputs, const Teaching& teaching,
                 const fs::path& work)
{
    const fs::path report = fs::u8path(*options.report);
    const fs::path temporary = work / ("report" + report.extension().u8string());
    bool written = false;
    try {
        written = cv::imwrite(temporary.u8string(),
                              teach::drawReport(inputs.golden, teaching.chosen.targets, inputs.excluded));
    } catch (const cv::Exception& e) {
        throw TeachError("cannot write report '" + report.u8string() + "': " + oneLine(e.what()));
    }
    if (!written)
        throw TeachError("cannot write report '" + report.u8string() + "'");
    std::error_code error;
    fs::rename(temporary, report, error);
    if (error)
        throw TeachError("cannot write report '" + report.u8string() + "': " + error.message());
}

int run(const TeachOptions& options)
{
    TeachInputs inputs = readDocuments(options);
    const fs::path out = outPath(options);
    cleanUpStaleWork(out);
    checkOut(options, out);
    readGoldens(options, inputs);
    const teach::BoardRegion board = findTaughtBoard(options, inputs);

    const WorkDirectory work(out);
    Teaching teaching;
    {
        // The library's progress lines go to standard error, after the work.
        const LibraryProgressLines libraryLines(options.quiet);
        teaching = teachProduct(options, inputs, board, work.path);
    }
    if (options.report)
        writeReport(options, inputs, teaching, work.path);
    work.moveIntoPlace(teaching.chosen.dir);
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
