#include "SearchScale.h"

#include <opencv2/imgproc.hpp>

cv::Mat makeSearchImage(const cv::Mat& board)
{
    cv::Mat searchImage;
    cv::resize(board, searchImage, cv::Size(), 1.0 / searchScale, 1.0 / searchScale, cv::INTER_LINEAR);
    return searchImage;
}
