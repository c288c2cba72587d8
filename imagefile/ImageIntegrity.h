#pragma once

// Whether an image file's coded data is intact: a JPEG whose scan data ends
// early or holds bad codes, or a PNG chunk whose CRC fails, still decodes
// (the decoder fills in what it lost and only warns), so it is checked
// before the board is decoded.

#include <string>
#include <vector>

// Empty for the bytes of an intact JPEG or PNG file, and for those of any
// other format; otherwise the reason: "corrupt (...)" saying what is
// damaged, or "truncated" for a PNG chunk that runs past the end. A JPEG
// file that libjpeg cannot read at all is left to the decoder, which refuses
// it as well.
std::string notIntactImageData(const std::vector<unsigned char>& bytes);
