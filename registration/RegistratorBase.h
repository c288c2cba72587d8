#pragma once

#include <opencv2/core.hpp>

// Predicts where a reference point lies in the image. The first forms work on
// single-precision points, the second forms on double-precision points; both
// run the registrator's one computation.
class RegistratorBase {
public:
    // First forms.
    virtual cv::Mat registrate(const cv::Point2f& point, cv::Point2f& predicted, cv::Size& windowSize);
    virtual cv::Mat registrate(const cv::Point2f& point, cv::Point2f& predicted) = 0;
    // Second forms.
    virtual cv::Mat registrate(const cv::Point2d& point, cv::Point2d& predicted, cv::Size& windowSize);
    virtual cv::Mat registrate(const cv::Point2d& point, cv::Point2d& predicted) = 0;

    // Declared after the four forms so that it takes the last virtual slot.
    virtual ~RegistratorBase() = default;
};
