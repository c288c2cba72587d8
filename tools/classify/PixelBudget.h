#pragma once

// The pixels of the images a run reads and classifies at once, held to a
// budget, so that a run of large images waits rather than multiplies its
// memory: each image waits for its turn, in the images' order, until the
// images held before it leave it room. An image fits alone whatever its
// size, so the run never waits for good.

#include "BoardReading.h"
#include "ImageList.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

class PixelBudget {
public:
    explicit PixelBudget(std::uint64_t pixels) : budget(pixels) {}

    // Waits until the image at `index` fits beside those held, and holds its
    // pixels; every image asks once, in the images' order. False when the
    // budget was closed meanwhile.
    bool hold(std::size_t index, std::uint64_t pixels);
    void release(std::uint64_t pixels);
    // Refuses every wait, now and later: the jobs are ending.
    void close();

    std::uint64_t limit() const { return budget; }

private:
    const std::uint64_t budget;
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t held = 0;
    std::size_t turn = 0; // the image whose turn it is to hold
    bool closed = false;
};

// The pixels an image holds while it is read and classified: as its header
// declares them; none for one that reading refuses before decoding (beyond
// the budget, a directory that could not be listed); the whole budget for
// one whose header does not say.
std::uint64_t pixelsToHold(const ImageArgument& input, std::uint64_t budget);

// An image read in its turn, and the pixels it holds until they are released.
struct BudgetedBoard {
    LoadedBoard image;
    std::uint64_t pixels = 0;
};

// Reads the image at `index` once the budget has room for it (a board whose
// header declares more than the budget is refused, as loadBoard refuses it);
// none when the budget was closed.
std::optional<BudgetedBoard> loadInTurn(const ImageArgument& input, std::size_t index, PixelBudget& budget);
