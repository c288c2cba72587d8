#pragma once

#include <filesystem>
#include <optional>
#include <vector>

// A file's whole content, read through its path (so through its UTF-8 name
// on every system, where OpenCV's own readers take the system's code page);
// none when it cannot be opened or read.
std::optional<std::vector<unsigned char>> fileBytes(const std::filesystem::path& file);
