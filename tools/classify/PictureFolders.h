#pragma once

// The folders a run writes pictures into (--overlay DIR, the report's own
// folder) and the pictures themselves.

#include "ClassifyCommandLine.h"
#include "PassRecorder.h"
#include "RunReport.h"

#include <opencv2/core.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct PictureFolders {
    std::vector<std::filesystem::path> overlays;
    std::optional<std::filesystem::path> report;
};

// Makes the folders the options name; one line and nothing when one is not a
// directory, cannot be written, or holds files pcb-classify did not write
// (unless --force).
std::optional<PictureFolders> preparePictureFolders(const ClassifyOptions& options);

// Writes one image's pictures: its passes' `overlays` into every overlay
// folder and, for the report, its thumbnail, entered into `row` with the
// overlays. False when a picture could not be written.
bool writeImagePictures(const PictureFolders& folders, const std::string& imageName, const cv::Mat& board,
                        const std::vector<CandidateOverlay>& overlays, ReportRow* row);
