#pragma once

// Whether an input path names a file a tool may open and read: asked before
// reading, since opening a FIFO would wait for a writer and a device could
// give bytes without end.

// The host's own min and max macros, if any, stay out of what follows and
// are back at the end.
#pragma push_macro("min")
#pragma push_macro("max")
#undef min
#undef max

#include <PCBClassifierExport.h>

#include <filesystem>
#include <string>

// Empty for the regular file (or a link to one) that the UTF-8 text `path`
// names; otherwise the reason: "no such file", "a directory" or "not a
// regular file".
PCBCLASSIFIER_EXPORT std::string notARegularFile(const std::string& path);

// Empty for a regular file that holds the whole of its image; otherwise the
// reason: notARegularFile's, or "truncated" for a JPEG file without its end
// marker after its last scan or a PNG file without its IEND chunk (a file
// cut short, of which a decoder would give the part it holds and print a
// warning of its own). Other files are left to the decoder.
PCBCLASSIFIER_EXPORT std::string notAWholeImageFile(const std::string& path);

#pragma pop_macro("max")
#pragma pop_macro("min")
