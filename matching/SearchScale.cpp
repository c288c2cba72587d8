#include "SearchScale.h"

// The board is reduced as its templates are, so that a reduced template
// correlates with the board as the full-resolution one would.
cv::Mat makeSearchImage(const cv::Mat& board)
{
    return reduceTemplate(board, searchScale);
}
