#pragma once

// The on-disk reference data set, shared by its loader and its writer:
// <dir>/dataset.json names the PNG templates beside it.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace offline_data_format {

inline constexpr const char* manifestName = "dataset.json";
inline constexpr const char* formatName = "pcb-reference-data";
inline constexpr std::int32_t version = 1;
// The search halves every template, so a side must keep at least two pixels.
inline constexpr int minTemplateSide = 2;

// What one data set may hold, so that the memory a load takes is bounded
// whatever its manifest says: targets over all three lists, pixels of one
// template, pixels of all its distinct template files together.
inline constexpr std::size_t maxTargets = 4096;
inline constexpr std::uint64_t maxTemplatePixels = 2048 * 2048;
inline constexpr std::uint64_t maxTotalTemplatePixels = 64 * 1024 * 1024;

// The problem with the `count`th target of a data set, or an empty text.
inline std::string targetCountProblem(std::size_t count)
{
    return count <= maxTargets ? "" : "more than " + std::to_string(maxTargets) + " targets in the data set";
}

// The problem with a template of width x height pixels after templates of
// `pixelsBefore` pixels, or an empty text.
inline std::string templatePixelsProblem(std::uint64_t width, std::uint64_t height, std::uint64_t pixelsBefore)
{
    const std::uint64_t pixels = width * height;
    if (pixels > maxTemplatePixels)
        return "template of " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels is larger than the limit of " + std::to_string(maxTemplatePixels) + " pixels";
    if (pixelsBefore + pixels > maxTotalTemplatePixels)
        return "the templates exceed the limit of " + std::to_string(maxTotalTemplatePixels) +
               " pixels for one data set";
    return "";
}

// The numbers a search can work with. The loader refuses others and the
// writer does not write them, so that what one writes the other reads. Each
// check gives the problem, or an empty text for a good value.

// A reference pixel must have a size: zero, negative or denormal-small sizes
// put every target at the image origin or beyond any image.
inline std::string pixelSizeProblem(float size)
{
    return std::isnormal(size) && size > 0.0f ? "" : "expected a positive number of at least 1.17549435e-38";
}

// Origins are pixel coordinates: beyond the int32 range of the targets'
// locations and of an image's rows and columns they name no pixel.
inline constexpr float maxOrigin = 2147483648.0f;

inline std::string originProblem(float coordinate)
{
    return std::abs(coordinate) <= maxOrigin ? "" : "expected a number from -2147483648 to 2147483648";
}

// Two thirds of it bound the target's search window, which must hold a pixel.
inline std::string uniqueSizeProblem(std::int32_t side)
{
    return side > 0 ? "" : "expected a positive integer";
}

// The weights of red, green, blue and the offset: they must tell colours
// apart and give some colour a grey above 0 (also on a BGRA board, where
// the offset weighs the fourth channel), or every board is one flat grey.
inline std::string weightsProblem(const float (&weights)[4])
{
    if (weights[0] == 0.0f && weights[1] == 0.0f && weights[2] == 0.0f)
        return "the red, green and blue weights are all 0: every board would be one flat grey";
    double brightest = 0.0;
    for (const float weight : weights)
        brightest += 255.0 * std::max(0.0, static_cast<double>(weight));
    // An 8-bit grey below one half rounds to 0.
    return brightest >= 0.5 ? "" : "no colour gets a grey above 0: every board would be black";
}

// A file of the data set as the caller would write it, for messages: the
// directory as given, a slash, the name inside it.
inline std::string shownPath(const std::filesystem::path& dir, const std::string& name)
{
    std::string shown = dir.u8string();
    if (!shown.empty() && dir.has_filename())
        shown += '/';
    return shown + name;
}

} // namespace offline_data_format
