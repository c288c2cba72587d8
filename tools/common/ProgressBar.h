#pragma once

// A one-line progress bar on standard error, redrawn in place; shown only
// when standard error is a terminal, so logs and pipes stay clean.

#include "RunTally.h"

#include <chrono>
#include <cstddef>

class ProgressBar {
public:
    explicit ProgressBar(std::size_t total);

    // Takes the bar off the line, so other output starts at its beginning.
    void clear();
    void show(const RunTally& tally);

private:
    bool shown;
    bool onScreen = false;
    std::size_t total;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};
