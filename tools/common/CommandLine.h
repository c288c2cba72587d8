#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>

// Parses a tool's command line. Returns the exit status when the run ends
// here: 0 after --help or --version (printed on standard output), 2 after a
// usage error (one line on standard error, "<tool>: <what> (see '<tool>
// --help')"); nothing when the tool goes on.
std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv);

// --max-megapixels MP: `images` ("an image", "a golden") whose header
// declares more pixels is refused before decoding (default 100).
void describeMaxMegapixelsOption(CLI::App& app, double& maxMegapixels, const std::string& images);

// The option's budget in pixels, as the image reader takes it.
std::uint64_t pixelBudget(double maxMegapixels);
