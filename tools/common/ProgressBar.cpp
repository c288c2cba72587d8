#include "ProgressBar.h"

#include <cstdio>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

bool stderrIsTerminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

std::size_t terminalColumns()
{
#ifndef _WIN32
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#endif
    return 80;
}

std::string minutesAndSeconds(double seconds)
{
    const long whole = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

} // namespace

ProgressBar::ProgressBar(std::size_t total) : shown(stderrIsTerminal()), total(total) {}

void ProgressBar::clear()
{
    if (!onScreen)
        return;
    std::cerr << "\r\033[K" << std::flush;
    onScreen = false;
}

void ProgressBar::show(const RunTally& tally)
{
    if (!shown)
        return;
    constexpr std::size_t barWidth = 20;
    const std::size_t done = tally.done();
    const std::size_t filled = total ? barWidth * done / total : barWidth;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = seconds > 0.0 ? static_cast<double>(done) / seconds : 0.0;

    char numbers[96];
    std::snprintf(numbers, sizeof numbers, " %zu/%zu  %.1f img/s  %s left  ", done, total, rate,
                  rate > 0.0 ? minutesAndSeconds(static_cast<double>(total - done) / rate).c_str() : "-:--");
    std::string line = "[" + std::string(filled, '#') + std::string(barWidth - filled, '.') + "]" + numbers +
                       tally.productCounts();
    // A line longer than the terminal would wrap and could not be redrawn in place.
    const std::size_t columns = terminalColumns();
    if (line.size() >= columns)
        line.resize(columns - 1);
    std::cerr << "\r\033[K" << line << std::flush;
    onScreen = true;
}
