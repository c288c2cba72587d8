#pragma once

// The host's own min and max macros, if any, stay out of what follows and
// are back at the end.
#pragma push_macro("min")
#pragma push_macro("max")
#undef min
#undef max

#include <PCBClassifierExport.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

// A board image file that cannot be read; what() is the reason in one line.
class PCBCLASSIFIER_EXPORT BoardImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The most pixels a board image file may declare unless the caller says
// otherwise: five times a 20-megapixel camera's image. Decoding allocates
// what the header declares, whatever the file's size.
inline constexpr std::uint64_t defaultMaxBoardPixels = 100'000'000;

// Reads the board image file that the UTF-8 text `path` names, decoded by
// OpenCV as 8-bit colour (BGR), as pcb-classify reads its images. Refuses,
// before decoding, what is not a regular file ("no such file", "a
// directory", "not a regular file"), a JPEG or PNG file cut short
// ("truncated"), a PNG, JPEG, BMP or PNM file whose header declares more
// than maxPixels pixels, and a JPEG whose scan data ends early or holds bad
// codes or a PNG with a chunk whose CRC fails ("corrupt (...)", saying
// what), which the decoder would fill in with a warning; then what OpenCV
// cannot decode or refuses by its own pixel limit (2^30 by default). Throws
// BoardImageError with the reason.
PCBCLASSIFIER_EXPORT cv::Mat readBoardImage(const std::string& path,
                                            std::uint64_t maxPixels = defaultMaxBoardPixels);

// readBoardImage's reading with OpenCV's imread flags of the caller's
// choice: IMREAD_ANYCOLOR keeps the one channel of a grey file, as pcb-teach
// reads a golden.
PCBCLASSIFIER_EXPORT cv::Mat readImageFile(const std::string& path, std::uint64_t maxPixels, int imreadFlags);

// The pixels (width times height) that the header of the board image file
// the UTF-8 text `path` names declares, read without decoding it: what
// readBoardImage compares with its maxPixels. None for what is not a regular
// file, another format or a header that does not say.
PCBCLASSIFIER_EXPORT std::optional<std::uint64_t> declaredBoardPixels(const std::string& path);

#pragma pop_macro("max")
#pragma pop_macro("min")
