// pcb-classify: classifies board images against candidate products' reference
// data sets with one classifier and prints, per image, every candidate's score
// lists of the upright and of the 180-degree pass and the verdict, as JSON
// Lines or a table; on request also pictures of every pass, the passes'
// target facts and an HTML report of the run. It uses only the host interface
// of the installed library.

#include "ClassifyCommandLine.h"
#include "ClassifyRun.h"
#include "CommandLine.h"
#include "Os.h"

#include <CLI/CLI.hpp>
#include <opencv2/core/utils/logger.hpp>

#include <optional>

int main(int argc, char** argv)
{
    // Every problem is reported here, one line per file; OpenCV's own
    // warnings (an unreadable image, for one) would only add lines.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    shareHeapArenas();
    ClassifyOptions options;
    CLI::App app("", "pcb-classify");
    describeCommandLine(app, options);
    if (const std::optional<int> status = parseCommandLine(app, argc, argv))
        return *status;
    return runClassification(options);
}
