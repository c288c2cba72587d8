#pragma once

// How two paths of a run lie to each other, whatever way they are written:
// both resolved as far as they exist (links, ".", ".."), and files compared
// as files (a hard link is the file it links).

#include <filesystem>

// Whether `path` names the same file or folder as `other`.
bool samePlace(const std::filesystem::path& path, const std::filesystem::path& other);

// Whether `path` lies inside the folder `dir` (at any depth), or is it.
bool inOrAt(const std::filesystem::path& path, const std::filesystem::path& dir);
