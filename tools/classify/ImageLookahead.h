#pragma once

// Reads and decodes the next image on its own thread while the current one
// is classified; the images still come, and are classified, in their order.

#include "BoardReading.h"
#include "ImageList.h"

#include <cstddef>
#include <cstdint>
#include <future>
#include <vector>

class ImageLookahead {
public:
    ImageLookahead(const std::vector<ImageArgument>& inputs, std::uint64_t maxPixels);

    // The image at `index`, which is the next one; starts reading the one after.
    LoadedBoard take(std::size_t index);

private:
    void startReading(std::size_t index);

    const std::vector<ImageArgument>& inputs;
    const std::uint64_t maxPixels;
    std::future<LoadedBoard> next;
};
