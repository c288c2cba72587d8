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

// Empty for a regular file that holds the whole of its image; otherwise the
// reason: notARegularFile's, or "truncated" for a JPEG file without its end
// marker after its last scan or a PNG file without its IEND chunk (a file
// cut short, of which a decoder would give the part it holds and print a
// warning of its own). Other files are left to the decoder.
std::string notAWholeImageFile(const std::string& path);
