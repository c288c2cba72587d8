#pragma once

// Reads and decodes the next image on its own thread while the current one
// is classified, when the pixel budget has room for both; the images still
// come, and are classified, in their order.

#include "ImageList.h"
#include "PixelBudget.h"

#include <cstddef>
#include <future>
#include <optional>
#include <vector>

class ImageLookahead {
public:
    // `inputs` and `budget` must outlive it; close the budget before it ends.
    ImageLookahead(const std::vector<ImageArgument>& inputs, PixelBudget& budget);

    // The image at `index`, which is the next one; starts reading the one
    // after. Release its pixels in the budget when it is done with.
    BudgetedBoard take(std::size_t index);

private:
    void startReading(std::size_t index);

    const std::vector<ImageArgument>& inputs;
    PixelBudget& budget;
    std::future<std::optional<BudgetedBoard>> next;
};
