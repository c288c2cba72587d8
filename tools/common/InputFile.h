#pragma once

// Whether an input path names a file a tool may open and read: asked before
// reading, since opening a FIFO would wait for a writer and a device could
// give bytes without end.

#include <filesystem>
#include <string>

// Empty for the regular file (or a link to one) that the UTF-8 text `path`
// names; otherwise the reason: "no such file", "a directory" or "not a
// regular file".
std::string notARegularFile(const std::string& path);
