#include "PictureFolders.h"

#include "Os.h"
#include "Overlay.h"
#include "WholeFile.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <future>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace {

namespace fs = std::filesystem;

const char* const reportOverlays = "overlays";
const char* const reportThumbnails = "thumbnails";
// Says that pcb-classify writes into the folder it lies in: a later run may
// write there again.
const char* const markerName = ".pcb-classify";

// Held by the run that writes into the folder it lies in.
const char* const lockName = ".pcb-classify.lock";

bool isMarked(const fs::path& dir)
{
    std::error_code error;
    return fs::is_regular_file(fs::symlink_status(dir / markerName, error));
}

// An entry pcb-classify did not write: in a marked folder anything but a
// file (it writes files only), in another folder anything at all; the run
// lock and the report's own subfolders, checked on their own, aside.
bool othersEntry(const fs::directory_entry& entry, bool marked, const std::vector<std::string>& subfolders)
{
    const std::string name = entry.path().filename().u8string();
    if (name == lockName || std::find(subfolders.begin(), subfolders.end(), name) != subfolders.end())
        return false;
    std::error_code error;
    return !marked || !entry.is_regular_file(error) || entry.is_symlink(error);
}

bool holdsOthersFiles(const fs::path& dir, const std::vector<std::string>& subfolders)
{
    const bool marked = isMarked(dir);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error))
        if (othersEntry(entry, marked, subfolders))
            return true;
    return false;
}

// Why a folder the run writes into may not be, or empty when it may: a
// symbolic link, something else than a folder, one holding files of others
// (unless `force`). A folder yet to be made may be.
std::string refusal(const fs::path& dir, bool force, const std::vector<std::string>& subfolders)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(dir, error);
    if (fs::is_symlink(status))
        return "it is a symbolic link";
    if (!fs::exists(status))
        return "";
    if (!fs::is_directory(status))
        return std::make_error_code(std::errc::not_a_directory).message();
    if (!force && holdsOthersFiles(dir, subfolders))
        return "it holds files pcb-classify did not write (--force writes there anyway)";
    return "";
}

// Makes the folder if missing and marks it as the tool's, once every folder
// of the option was found fit; the reason when it cannot.
std::string claimed(const fs::path& dir)
{
    std::error_code error;
    fs::create_directories(dir, error);
    if (error)
        return error.message();
    removeLeftTemporaries(dir);
    try {
        writeWholeFile(dir / markerName, "pictures of pcb-classify\n", "marker", LeftTemporaries::ClearedByTheRun);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// A folder an option names, locked for the run, checked with its subfolders
// and only then marked with them; one line and false when one of them may
// not be written into.
bool prepareFolder(const std::string& option, const fs::path& dir, bool force,
                   const std::vector<std::string>& subfolders, LockedPictureFolders& folders)
{
    const auto refused = [&](const fs::path& which, const std::string& why) {
        report("cannot write into " + option + " directory '" + which.u8string() + "': " + why);
        return false;
    };
    // The lock lies in the folder: a missing one is made first, and holds nothing.
    std::error_code error;
    if (const std::string reason = refusal(dir, true, {}); !reason.empty())
        return refused(dir, reason);
    fs::create_directories(dir, error);
    if (error)
        return refused(dir, error.message());
    try {
        folders.locks.push_back(std::make_unique<RunLock>(dir / lockName));
    } catch (const LockHeld& held) {
        if (held.holder == processId())
            return refused(dir, "another option of this run writes there too");
        return refused(dir, "another run writes there (" + held.who() + ")");
    } catch (const std::runtime_error& e) {
        return refused(dir, e.what());
    }
    std::vector<fs::path> all{dir};
    if (const std::string reason = refusal(dir, force, subfolders); !reason.empty())
        return refused(dir, reason);
    for (const std::string& subfolder : subfolders) {
        all.push_back(dir / subfolder);
        if (const std::string reason = refusal(all.back(), force, {}); !reason.empty())
            return refused(all.back(), reason);
    }
    for (const fs::path& folder : all)
        if (const std::string reason = claimed(folder); !reason.empty())
            return refused(folder, reason);
    return true;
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
    if (bytes.empty()) {
        problems.push_back("cannot write picture '" + file.u8string() + "': it could not be encoded");
        return;
    }
    try {
        writeWholeFile(file, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, "picture",
                       LeftTemporaries::ClearedByTheRun);
    } catch (const std::runtime_error& e) {
        problems.push_back(e.what());
    }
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

std::optional<LockedPictureFolders> preparePictureFolders(const ClassifyOptions& options)
{
    LockedPictureFolders locked;
    if (options.overlayDir) {
        if (!prepareFolder("--overlay", fs::u8path(*options.overlayDir), options.force, {}, locked))
            return std::nullopt;
        locked.folders.overlays.push_back(fs::u8path(*options.overlayDir));
    }
    if (options.reportDir) {
        const fs::path report = fs::u8path(*options.reportDir);
        if (!prepareFolder("--report", report, options.force, {reportOverlays, reportThumbnails}, locked))
            return std::nullopt;
        locked.folders.overlays.push_back(report / reportOverlays);
        locked.folders.report = report;
    }
    return locked;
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
