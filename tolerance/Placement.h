#pragma once

#include "Affine.h"

#include <Tolerance.h>

#include <opencv2/core.hpp>

#include <vector>

// Where a board lies: turned, scaled and shifted, as one similarity from
// full-resolution reference pixels to full-resolution image pixels.
struct Placement {
    Affine toImage = Affine::eye();
    int fittedFrom = 0;  // the point pairs it agrees with

    double turnDegrees() const;
    double scale() const;
    cv::Point2d shift() const;
};

// The similarity that takes the reference points onto the image points: the
// registration's own two-point fit for two pairs, a robust fit that keeps the
// pairs agreeing within `agreement` pixels for more. False when the pairs
// give none (fewer than two pairs, or no two of them agreeing).
bool fitPlacement(const std::vector<cv::Point2f>& reference, const std::vector<cv::Point2f>& image,
                  double agreement, Placement& placement);

// The placement turned by `turnDegrees` and scaled by `scale` about a
// reference point that lies at `imagePoint` in the image; it rests on one
// target.
Placement placementAbout(const cv::Point2f& referencePoint, const cv::Point2f& imagePoint, double turnDegrees,
                         double scale);

// A placement turned or scaled beyond the tolerance is no placement of a
// board; the scale counts against `nominalScale`, the image pixels per
// reference pixel that the pixel sizes give.
bool isWithin(const Placement& placement, const Tolerance& tolerance, double nominalScale);
