#include "BoardReading.h"

#include <BoardImageFile.h>

LoadedBoard loadBoard(const ImageArgument& input, std::uint64_t maxPixels)
{
    // A directory among the arguments stands for its images and never comes here.
    if (!input.error.empty())
        return {{}, "cannot read directory", input.error};
    try {
        return {readBoardImage(input.path, maxPixels), "", ""};
    } catch (const BoardImageError& e) {
        return {{}, "cannot read image", e.what()};
    }
}
