#pragma once

// The host's own min and max macros, if any, stay out of what follows and
// are back at the end.
#pragma push_macro("min")
#pragma push_macro("max")
#undef min
#undef max

#include <PCBClassifierExport.h>

#include <opencv2/core.hpp>

#include <stdexcept>
#include <string>

// A board image file that cannot be read; what() is the reason in one line.
class PCBCLASSIFIER_EXPORT BoardImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the board image file that the UTF-8 text `path` names, decoded by
// OpenCV as 8-bit colour (BGR), as pcb-classify reads its images. Refuses,
// before decoding, what is not a regular file ("no such file", "a
// directory", "not a regular file") and a JPEG or PNG file cut short
// ("truncated"); then what OpenCV cannot decode or refuses by its pixel
// limit. Throws BoardImageError with the reason.
PCBCLASSIFIER_EXPORT cv::Mat readBoardImage(const std::string& path);

#pragma pop_macro("max")
#pragma pop_macro("min")
