#pragma once

// Reads and decodes the next image on its own thread while the current one
// is classified; the images still come, and are classified, in their order.

#include "BoardReading.h"
#include "ImageList.h"

#include <cstddef>
#include <future>
#include <vector>

class ImageLookahead {
public:
    explicit ImageLookahead(const std::vector<ImageArgument>& inputs);

    // The image at `index`, which is the next one; starts reading the one after.
    LoadedBoard take(std::size_t index);

private:
    void startReading(std::size_t index);

    const std::vector<ImageArgument>& inputs;
    std::future<LoadedBoard> next;
};
