#pragma once

// pcb-teach's command line: its options, its two kinds of error, and the
// one-line problem report.

#include <BoardImageFile.h>
#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A region of the first golden in millimetres: top-left corner and size.
struct RegionMm {
    double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
};

struct TeachOptions {
    std::string golden;                   // the first --golden: the reference frame
    std::vector<std::string> moreGoldens; // the further ones, other boards of the product
    std::vector<RegionMm> excluded;       // --exclude: no target there
    std::vector<std::string> distinguishFrom; // other products' goldens: targets that match there are picked last
    std::string out;
    std::int32_t kind = 0;
    std::string primaryId;
    std::string secondaryId;
    std::optional<double> pixelSize;
    std::optional<std::string> calibration;
    std::optional<std::string> station;
    std::vector<double> weights{0.299, 0.587, 0.114, 0.0};
    int targets = 24;
    double maxShift = 15.0;
    double maxMegapixels = defaultMaxBoardPixels / 1e6; // a golden declaring more is not decoded
    std::optional<std::string> report;
    bool force = false;
    bool quiet = false;
};

// A problem with the input or the output: one line on standard error, exit 1.
class TeachError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An option's value that cannot be one, found only once the inputs are read:
// one line on standard error, exit 2 as for the command line's own checks.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void describeCommandLine(CLI::App& app, TeachOptions& options);

// "pcb-teach: <message>" on standard error, on one line.
void report(const std::string& message);
