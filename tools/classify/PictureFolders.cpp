#include "PictureFolders.h"

#include "Overlay.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <exception>
#include <fstream>
#include <functional>
#include <future>
#include <system_error>
#include <thread>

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

// A picture encoded once, for every folder it goes into. PNG at zlib's
// fastest level: the pictures are for looking at, and a high level costs
// many times the classification; the thumbnail is a JPEG. Empty when it
// cannot be encoded.
std::vector<uchar> encodedPicture(const std::string& extension, const cv::Mat& picture)
{
    std::vector<uchar> bytes;
    try {
        cv::imencode(extension, picture, bytes, {cv::IMWRITE_PNG_COMPRESSION, 1});
    } catch (const cv::Exception&) {
        bytes.clear();
    }
    return bytes;
}

// Adds a line to `problems` when the picture cannot be written.
void writePicture(const fs::path& file, const std::vector<uchar>& bytes, std::vector<std::string>& problems)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!bytes.empty())
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (bytes.empty() || out.fail())
        problems.push_back("cannot write picture '" + file.u8string() + "'");
}

// Runs work(i) for every i below count on up to as many threads as the
// machine has cores: a PNG costs tens of milliseconds to encode, and an
// image's overlays, one per candidate, would otherwise take longer than the
// next image's classification. An exception comes back here once every
// thread has ended (a future of std::async waits for its thread).
void sideBySide(std::size_t count, const std::function<void(std::size_t)>& work)
{
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        for (std::size_t i = next++; i < count; i = next++)
            work(i);
    };
    const std::size_t threads = std::min<std::size_t>(count, std::max(1U, std::thread::hardware_concurrency()));
    std::vector<std::future<void>> helpers;
    for (std::size_t t = 1; t < threads; ++t)
        helpers.push_back(std::async(std::launch::async, worker));
    worker();
    for (auto& helper : helpers)
        helper.get();
}

std::string thumbnailPath(const std::string& imageName)
{
    return std::string(reportThumbnails) + "/" + imageName + ".jpg";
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

void enterPictures(const ImagePictures& pictures, ReportRow& row)
{
    for (const DrawnCandidate& candidate : pictures.candidates)
        row.overlays.push_back(std::string(reportOverlays) + "/" + candidate.fileName);
    if (!pictures.board.empty())
        row.thumbnail = thumbnailPath(pictures.imageName);
}

std::vector<std::string> writeImagePictures(const PictureFolders& folders, const ImagePictures& pictures)
{
    const ClassificationVerdict* verdict = pictures.verdict ? &*pictures.verdict : nullptr;
    std::vector<std::vector<std::string>> overlayProblems(pictures.candidates.size());
    sideBySide(pictures.candidates.size(), [&](std::size_t i) {
        const DrawnCandidate& candidate = pictures.candidates[i];
        const std::vector<uchar> png = encodedPicture(
            ".png", drawOverlay(candidate.upright, candidate.rotated, candidate.candidate, verdict,
                                pictures.verdictForm));
        for (const fs::path& dir : folders.overlays)
            writePicture(dir / fs::u8path(candidate.fileName), png, overlayProblems[i]);
    });
    std::vector<std::string> problems;
    for (const auto& lines : overlayProblems)
        problems.insert(problems.end(), lines.begin(), lines.end());
    if (folders.report && !pictures.board.empty())
        writePicture(*folders.report / fs::u8path(thumbnailPath(pictures.imageName)),
                     encodedPicture(".jpg", reducedToWidth(pictures.board, 160)), problems);
    return problems;
}

PictureWriter::~PictureWriter()
{
    if (underWay.valid())
        underWay.wait();
}

void PictureWriter::start(ImagePictures pictures)
{
    if (pictures.candidates.empty() && pictures.board.empty())
        return;
    underWay = std::async(std::launch::async, [this, pictures = std::move(pictures)] {
        try {
            return writeImagePictures(folders, pictures);
        } catch (const std::exception& e) {
            return std::vector<std::string>{"cannot draw the pictures of '" + pictures.imageName + "': " + e.what()};
        }
    });
}

std::vector<std::string> PictureWriter::finish()
{
    return underWay.valid() ? underWay.get() : std::vector<std::string>{};
}
