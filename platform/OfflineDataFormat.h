#pragma once

// The on-disk reference data set, shared by its loader and its writer:
// <dir>/dataset.json names the PNG templates beside it.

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
