#include "BoardReading.h"

#include <BoardImageFile.h>

LoadedBoard loadBoard(const ImageArgument& input)
{
    // A directory among the arguments stands for its images and never comes here.
    if (!input.error.empty())
        return {{}, "cannot read directory", input.error};
    try {
        return {readBoardImage(input.path), "", ""};
    } catch (const BoardImageError& e) {
        return {{}, "cannot read image", e.what()};
    }
}
