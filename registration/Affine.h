#pragma once

#include <opencv2/core.hpp>

#include <vector>

// A 2x3 affine transform, row-major: (x, y) -> (m00 x + m01 y + m02, m10 x + m11 y + m12).
using Affine = cv::Matx<double, 2, 3>;

// Fits the transform that maps each `from` point onto the `to` point of the
// same index; the method depends on the number of points.
Affine fitAffine(const std::vector<cv::Point2f>& from, const std::vector<cv::Point2f>& to);

// Inverse of m taken as 3x3 with bottom row (0, 0, 1); all zeros when singular.
Affine invertAffine(const Affine& m);

cv::Point2f applyAffine(const Affine& m, const cv::Point2f& p);
