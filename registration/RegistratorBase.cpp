/*
 * Sets a fixed 32 by 32 window, then leaves the prediction to the derived class's override without
 * a window.
 */
#include "RegistratorBase.h"

cv::Mat RegistratorBase::registrate(const cv::Point2f& point, cv::Point2f& predicted, cv::Size& windowSize)
{
    windowSize = cv::Size(32, 32);
    return registrate(point, predicted);
}

cv::Mat RegistratorBase::registrate(const cv::Point2d& point, cv::Point2d& predicted, cv::Size& windowSize)
{
    windowSize = cv::Size(32, 32);
    return registrate(point, predicted);
}
