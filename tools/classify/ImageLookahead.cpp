#include "ImageLookahead.h"

#include <functional>

ImageLookahead::ImageLookahead(const std::vector<ImageArgument>& inputs, std::uint64_t maxPixels)
    : inputs(inputs), maxPixels(maxPixels)
{
    startReading(0);
}

LoadedBoard ImageLookahead::take(std::size_t index)
{
    LoadedBoard image = next.get();
    startReading(index + 1);
    return image;
}

void ImageLookahead::startReading(std::size_t index)
{
    if (index < inputs.size())
        next = std::async(std::launch::async, loadBoard, std::cref(inputs[index]), maxPixels);
}
