#pragma once

// The size an image file's header declares, read before any decoding: a
// small file may declare a board of billions of pixels, which decoding would
// allocate.

#include <opencv2/core.hpp>

#include <optional>
#include <string>

// Width and height as the header of a PNG, JPEG, BMP or PNM (P1 to P6) file
// states them; none for another format or a header that does not say (the
// decoder then judges the file alone).
std::optional<cv::Size> declaredImageSize(const std::string& path);
