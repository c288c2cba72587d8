#pragma once

// What the process's allocator holds for its callers, for runs of many calls.
// The allocator's own count (glibc), not the resident size, which also holds
// freed memory the allocator keeps for reuse.

#include "SyntheticBoards.h"

#include <malloc.h>

#include <cstddef>

inline std::size_t allocatorBytesInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The board of the long runs: small, so that many calls take little time,
// with three pattern targets whose searches reduce the board to every level.
inline cv::Mat soakBoard()
{
    return drawBoard({160, 120}, 30, 1, 5);
}

inline PCBOfflineDataRef soakDataSet(const cv::Mat& board)
{
    return boardDataSet(board, "a", {{10, 12}, {90, 20}, {24, 70}}, {40, 40}, {120, 100});
}
