#include "BoardReading.h"

#include <BoardImageFile.h>

LoadedBoard loadBoard(const ImageArgument& input, std::uint64_t maxPixels)
{
    // A directory among the arguments stands for its images and never comes
    // here, but one that cannot stand for any does, refused, as does a path
    // that is not UTF-8.
    if (!input.error.empty())
        return {{}, input.action, input.error};
    try {
        return {readBoardImage(input.path, maxPixels), "", ""};
    } catch (const BoardImageError& e) {
        return {{}, "cannot read image", e.what()};
    }
}
