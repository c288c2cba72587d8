#pragma once

// Teaching a product into a work directory: the goldens stretched as the
// classifier sees them, the further ones registered onto the first, targets
// picked and measured on every golden, data sets written with the measured
// uniqueSizes and, when their self-check is not clean, with uniqueSizes kept
// in the frame; the one that recognises more placements is chosen.

#include "TeachCommandLine.h"
#include "TeachInputs.h"
#include "teach/GoldenRegistration.h"
#include "teach/SelfCheck.h"
#include "teach/TargetPicking.h"
#include "teach/TeachReport.h"

#include <filesystem>
#include <string>
#include <vector>

enum class UniqueSizes { Measured, KeptInFrame };

struct Variant {
    UniqueSizes sizes;
    std::filesystem::path dir;
    std::vector<teach::TaughtTarget> targets;
    std::vector<teach::SelfCheckReport> checks; // one per golden, the first's first

    int recognised() const;
    bool passed() const;
};

struct Teaching {
    teach::BoardRegion board;
    teach::PickedTargets picked;
    std::vector<teach::Registration> registrations; // one per further golden
    Variant chosen;
    // Why the data set, though written, is not recommended: too few pattern
    // targets, or all of them in one part of the board.
    std::vector<std::string> warnings;

    bool recommended() const { return warnings.empty() && chosen.passed(); }
};

// The board in the golden, refused (TeachError) when it is smaller than one
// template, or when the pixel size makes it smaller than 5 mm or larger than
// 2 m (UsageError for --pixel-size, TeachError for a calibration's).
teach::BoardRegion findTaughtBoard(const TeachOptions& options, const TeachInputs& inputs);

// How many of the targets match nowhere on the other product's golden of
// that index (--distinguish-from, counting from 0).
std::size_t targetsTellingApart(const std::vector<teach::TaughtTarget>& targets, std::size_t other);

// "golden N 'PATH'" for the further golden of that index, N counting every
// --golden from 1.
std::string furtherGoldenName(const TeachOptions& options, std::size_t further);

// Teaches into `work`, a fresh directory. Throws TeachError.
Teaching teachProduct(const TeachOptions& options, const TeachInputs& inputs, const teach::BoardRegion& board,
                      const std::filesystem::path& work);
