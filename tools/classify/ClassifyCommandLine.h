#pragma once

// pcb-classify's command line: its options, and the one-line problem report.

#include "CommandLine.h"

#include <BoardImageFile.h>
#include <ClassificationResult.h>
#include <PCBProductNumberClassifier.h>

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ClassifyOptions {
    std::vector<std::string> references;
    ImageMetadata metadata;
    bool json = false;
    std::optional<std::string> outPath;
    bool quiet = false;
    std::optional<std::string> overlayDir;
    int overlayWidth = 640;
    std::optional<std::string> detailsPath;
    std::optional<std::string> reportDir;
    bool force = false;
    WeightsPolicy weights = WeightsPolicy::EveryCall;
    bool tolerant = false;
    int jobs = 0; // images classified at once; 0: split by the boards' size (jobSplit)
    // A board image declaring more is not decoded; the images read at once hold at most as many together.
    double maxMegapixels = defaultMaxBoardPixels / 1e6;
    std::vector<std::string> images;

    std::uint64_t maxPixels() const { return pixelBudget(maxMegapixels); }
    bool watchesPasses() const { return overlayDir || detailsPath || reportDir; }
};

void describeCommandLine(CLI::App& app, ClassifyOptions& options);

// "pcb-classify: <message>" on standard error, on one line.
void report(const std::string& message);
