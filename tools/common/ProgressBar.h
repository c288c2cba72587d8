#pragma once

// A one-line progress bar on standard error, redrawn in place; shown only
// when standard error is a terminal, so logs and pipes stay clean.

#include <chrono>
#include <cstddef>
#include <string>

class ProgressBar {
public:
    // `label` leads the line ("measuring candidates"); `unit` names what is
    // counted in the rate ("img" gives "1.5 img/s").
    ProgressBar(std::size_t total, std::string unit, std::string label = "");

    // Takes the bar off the line, so other output starts at its beginning.
    void clear();
    // `done` of the total so far, with `note` after the numbers.
    void show(std::size_t done, const std::string& note = "");

private:
    const bool shown;
    bool onScreen = false;
    const std::size_t total;
    const std::string unit;
    const std::string label;
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};
