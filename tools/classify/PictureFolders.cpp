#include "PictureFolders.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <fstream>
#include <system_error>

namespace {

namespace fs = std::filesystem;

const char* const reportOverlays = "overlays";
const char* const reportThumbnails = "thumbnails";
// Says that pcb-classify writes into the folder it lies in: a later run may
// write there again.
const char* const markerName = ".pcb-classify";

// A folder that holds something besides pcb-classify's marker, and no marker.
bool holdsOthersFiles(const fs::path& dir)
{
    std::error_code error;
    if (fs::exists(dir / markerName, error))
        return false;
    return !fs::is_empty(dir, error);
}

// A directory the run writes into, made if missing and marked as the tool's;
// one line and false when it is not a directory or cannot be written, or
// holds files of others and may not be written into.
bool prepareDirectory(const std::string& option, const fs::path& dir, bool force)
{
    std::error_code error;
    fs::create_directories(dir, error);
    if (!error && !fs::is_directory(dir, error))
        error = std::make_error_code(std::errc::not_a_directory);
    if (!error && !force && holdsOthersFiles(dir)) {
        report("cannot write into " + option + " directory '" + dir.u8string() +
               "': it holds files pcb-classify did not write (--force writes there anyway)");
        return false;
    }
    if (!error && !(std::ofstream(dir / markerName) << "pictures of pcb-classify\n"))
        error = std::make_error_code(std::errc::permission_denied);
    if (error)
        report("cannot write into " + option + " directory '" + dir.u8string() + "': " + error.message());
    return !error;
}

bool writePicture(const fs::path& file, const cv::Mat& picture)
{
    bool written = false;
    try {
        written = cv::imwrite(file.u8string(), picture, {cv::IMWRITE_PNG_COMPRESSION, 9});
    } catch (const cv::Exception&) {
        written = false;
    }
    if (!written)
        report("cannot write picture '" + file.u8string() + "'");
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

} // namespace

std::optional<PictureFolders> preparePictureFolders(const ClassifyOptions& options)
{
    PictureFolders folders;
    if (options.overlayDir) {
        if (!prepareDirectory("--overlay", fs::u8path(*options.overlayDir), options.force))
            return std::nullopt;
        folders.overlays.push_back(fs::u8path(*options.overlayDir));
    }
    if (options.reportDir) {
        const fs::path report = fs::u8path(*options.reportDir);
        // The report's own subfolders are marked with it.
        if (!prepareDirectory("--report", report, options.force) ||
            !prepareDirectory("--report", report / reportOverlays, true) ||
            !prepareDirectory("--report", report / reportThumbnails, true))
            return std::nullopt;
        folders.overlays.push_back(report / reportOverlays);
        folders.report = report;
    }
    return folders;
}

bool writeImagePictures(const PictureFolders& folders, const std::string& imageName, const cv::Mat& board,
                        const std::vector<CandidateOverlay>& overlays, ReportRow* row)
{
    bool written = true;
    for (const CandidateOverlay& overlay : overlays) {
        for (const fs::path& dir : folders.overlays)
            written = writePicture(dir / overlay.fileName, overlay.picture) && written;
        if (row)
            row->overlays.push_back(std::string(reportOverlays) + "/" + overlay.fileName);
    }
    if (row && !board.empty()) {
        row->thumbnail = std::string(reportThumbnails) + "/" + imageName + ".jpg";
        written = writePicture(*folders.report / row->thumbnail, thumbnail(board)) && written;
    }
    return written;
}
