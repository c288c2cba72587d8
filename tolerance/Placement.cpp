/*
 * Builds a similarity from point pairs or from one point with a given turn and scale, reads its
 * turn, scale and shift back, and checks them against the tolerance. Turn and scale come from the
 * matrix's first column alone, which is enough only while the second is that column turned by 90
 * degrees.
 */
#include "Placement.h"

#include <opencv2/calib3d.hpp>

#include <cmath>

namespace {

constexpr double degreesPerRadian = 57.29577951308232;

bool isFinite(const Affine& m)
{
    for (int i = 0; i < 6; ++i)
        if (!std::isfinite(m.val[i]))
            return false;
    return true;
}

} // namespace

double Placement::turnDegrees() const
{
    return std::atan2(toImage(1, 0), toImage(0, 0)) * degreesPerRadian;
}

double Placement::scale() const
{
    return std::hypot(toImage(0, 0), toImage(1, 0));
}

cv::Point2d Placement::shift() const
{
    return {toImage(0, 2), toImage(1, 2)};
}

bool fitPlacement(const std::vector<cv::Point2f>& reference, const std::vector<cv::Point2f>& image,
                  double agreement, Placement& placement)
{
    if (reference.size() < 2 || reference.size() != image.size())
        return false;
    if (reference.size() == 2) {
        placement.toImage = fitAffine(reference, image);
        placement.fittedFrom = 2;
        return isFinite(placement.toImage) && placement.scale() > 0.0;
    }
    cv::Mat inliers;
    const cv::Mat fit = cv::estimateAffinePartial2D(reference, image, inliers, cv::RANSAC, agreement, 2000, 0.99, 10);
    if (fit.empty())
        return false;
    placement.toImage = Affine(fit);
    // Counts the agreeing pairs, not those passed in. The placement is already overwritten when
    // the checks below return false.
    placement.fittedFrom = cv::countNonZero(inliers);
    return placement.fittedFrom >= 2 && isFinite(placement.toImage) && placement.scale() > 0.0;
}

Placement placementAbout(const cv::Point2f& referencePoint, const cv::Point2f& imagePoint, double turnDegrees,
                         double scale)
{
    const double c = scale * std::cos(turnDegrees / degreesPerRadian);
    const double s = scale * std::sin(turnDegrees / degreesPerRadian);
    Placement placement;
    // The shift makes the reference point land on the image point: a turn of 90 at scale 1 taking
    // (10, 20) to (100, 50) needs (120, 40).
    placement.toImage = Affine(c, -s, imagePoint.x - (c * referencePoint.x - s * referencePoint.y), s, c,
                               imagePoint.y - (s * referencePoint.x + c * referencePoint.y));
    placement.fittedFrom = 1;
    return placement;
}

bool isWithin(const Placement& placement, const Tolerance& tolerance, double nominalScale)
{
    // Both limits are inclusive. A scale of 2.04 against a nominal 2 is a change of 0.02.
    return std::fabs(placement.turnDegrees()) <= tolerance.maxTurnDegrees &&
           std::fabs(placement.scale() / nominalScale - 1.0) <= tolerance.maxScaleChange;
}
