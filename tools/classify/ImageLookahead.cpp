#include "ImageLookahead.h"

#include <functional>

ImageLookahead::ImageLookahead(const std::vector<ImageArgument>& inputs, PixelBudget& budget)
    : inputs(inputs), budget(budget)
{
    startReading(0);
}

BudgetedBoard ImageLookahead::take(std::size_t index)
{
    // Only a budget closed by the jobs' end leaves it empty, and then nothing is taken.
    BudgetedBoard image = next.get().value();
    startReading(index + 1);
    return image;
}

void ImageLookahead::startReading(std::size_t index)
{
    if (index < inputs.size())
        next = std::async(std::launch::async, loadInTurn, std::cref(inputs[index]), index, std::ref(budget));
}
