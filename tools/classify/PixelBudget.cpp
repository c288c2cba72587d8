/*
 * Admits images strictly by index: loadInTurn works out an image's pixels, waits in hold for its
 * turn and for room, and reads the image outside the lock. The pixels stay held until release is
 * given the same number.
 */
#include "PixelBudget.h"

#include <BoardImageFile.h>

bool PixelBudget::hold(std::size_t index, std::uint64_t pixels)
{
    std::unique_lock lock(mutex);
    // With a budget of 100 and 60 held, 40 enters and 50 waits; with nothing held, any size
    // enters.
    changed.wait(lock, [&] { return closed || (turn == index && (held == 0 || held + pixels <= budget)); });
    if (closed)
        return false;
    held += pixels;
    ++turn;
    lock.unlock();
    // Only the waiter whose index equals turn can go on, so waking just one could miss it.
    changed.notify_all();
    return true;
}

void PixelBudget::release(std::uint64_t pixels)
{
    {
        const std::lock_guard lock(mutex);
        held -= pixels;
    }
    changed.notify_all();
}

void PixelBudget::close()
{
    {
        const std::lock_guard lock(mutex);
        closed = true;
    }
    changed.notify_all();
}

std::uint64_t pixelsToHold(const ImageArgument& input, std::uint64_t budget)
{
    if (!input.error.empty())
        return 0;
    const std::optional<std::uint64_t> declared = declaredBoardPixels(input.path);
    if (!declared)
        return budget;
    return *declared <= budget ? *declared : 0;
}

std::optional<BudgetedBoard> loadInTurn(const ImageArgument& input, std::size_t index, PixelBudget& budget)
{
    const std::uint64_t pixels = pixelsToHold(input, budget.limit());
    // An image of zero pixels takes its turn too, or later indexes would wait until close.
    if (!budget.hold(index, pixels))
        return std::nullopt;
    return BudgetedBoard{loadBoard(input, budget.limit()), pixels};
}
