#pragma once

// The run report: one static HTML page (no script, nothing fetched) with a
// row per image; images without a verdict and failed ones are listed again
// first, so they stand out.

#include <ClassificationResult.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

struct ReportRow {
    std::string image;  // as given
    std::string error;  // why the image failed; empty when it was classified
    ClassificationResult result;
    ClassificationVerdict verdict;
    std::string thumbnail;              // path relative to the report's directory, or empty
    std::vector<std::string> overlays;  // per candidate, relative to the report's directory
    std::string verdictForm = "record"; // as jsonRecord's
};

// Writes dir/index.html whole (a page is replaced, never left half written);
// a page with fewer rows than the run's images says that the run was cut
// short. Throws std::runtime_error when it cannot.
void writeReport(const std::filesystem::path& dir, const std::string& summary, const std::vector<ReportRow>& rows,
                 std::size_t images);

// The page of a run that finished: every image has its row.
inline void writeReport(const std::filesystem::path& dir, const std::string& summary,
                        const std::vector<ReportRow>& rows)
{
    writeReport(dir, summary, rows, rows.size());
}
