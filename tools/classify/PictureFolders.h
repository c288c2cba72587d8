#pragma once

// The folders a run writes pictures into (--overlay DIR, the report's own
// folder) and the pictures themselves.

#include "ClassifyCommandLine.h"
#include "PassRecorder.h"
#include "RunLock.h"
#include "RunReport.h"

#include <opencv2/core.hpp>

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct PictureFolders {
    std::vector<std::filesystem::path> overlays;
    std::optional<std::filesystem::path> report;
};

// The folders of a run with their locks, held for the run: a second run into
// one of them is refused.
struct LockedPictureFolders {
    PictureFolders folders;
    std::vector<std::unique_ptr<RunLock>> locks;
};

// Makes the folders the options name, each locked for the run; one line and
// nothing when one is a symbolic link or not a directory, cannot be written,
// is being written by another run, or holds files pcb-classify did not write
// (unless --force). Only a folder made or checked so is marked as the tool's.
std::optional<LockedPictureFolders> preparePictureFolders(const ClassifyOptions& options);

// One image's pictures, to be put together and written: they hold nothing
// the classifier uses.
struct ImagePictures {
    std::string imageName;
    cv::Mat board;                                // for the report's thumbnail; empty for none
    std::vector<DrawnCandidate> candidates;       // their overlays
    std::optional<ClassificationVerdict> verdict; // none when the classification failed
    std::string verdictForm;                      // as jsonRecord's
};

// Enters the pictures into the report's row, as paths relative to its folder.
void enterPictures(const ImagePictures& pictures, ReportRow& row);

// Puts the overlays together and writes them into every overlay folder, and
// the thumbnail into the report's folder. Each picture is encoded once.
// Returns a line for each picture that could not be written.
std::vector<std::string> writeImagePictures(const PictureFolders& folders, const ImagePictures& pictures);

// Writes an image's pictures on a thread of its own while the next image is
// classified: put together and encoded, they cost a good part of a
// classification. One image at a time; its lines come back to the run's
// thread, which reports them.
class PictureWriter {
public:
    explicit PictureWriter(const PictureFolders& folders) : folders(folders) {}
    ~PictureWriter();

    PictureWriter(const PictureWriter&) = delete;
    PictureWriter& operator=(const PictureWriter&) = delete;

    // Starts on an image's pictures; call finish for the previous image first.
    void start(ImagePictures pictures);
    // Waits for the pictures under way, if any: the lines of those that could not be written.
    std::vector<std::string> finish();

private:
    const PictureFolders& folders;
    std::future<std::vector<std::string>> underWay;
};
