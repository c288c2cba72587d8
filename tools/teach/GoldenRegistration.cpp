/*
 * Finds how another golden lies against the first by matching small templates and fitting one
 * placement to the matches. Each anchor is searched in parallel, the hits become point pairs in
 * full-resolution pixels, and a robust fit maps the other golden to the first. The inverse of that
 * fit gives the turn, scale and shift, which are then checked against the limits. Callers should
 * read `problem` before warping with `toFirst`.
 */
#include "GoldenRegistration.h"

#include <PCBTeaching.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

namespace teach {

namespace {

// A found target agrees with the fitted placement within this many
// full-resolution pixels: the search image's pixel, with its sub-pixel peak.
constexpr double agreement = 3.0;
// The fewest targets that fix a turn, a scale and a shift with a check.
constexpr int fewestAgreeing = 3;
// Boards lying upright under one camera: a turn or scale beyond these is
// another product, a board turned over or another camera's image.
constexpr double largestTurnDegrees = 3.0;
constexpr double largestScaleChange = 0.03;

// The peak's offset from its pixel, from a parabola through it and its two
// neighbours along one axis.
double subPixel(float before, float at, float after)
{
    // A true peak has negative curvature; a flat triple returns 0 instead of dividing by zero.
    // Scores 0.6, 0.9, 0.8 give curvature -0.4 and an offset of 0.25, towards the higher
    // neighbour.
    const double curvature = before - 2.0 * at + after;
    return curvature < 0.0 ? 0.5 * (before - after) / curvature : 0.0;
}

struct Found {
    bool found = false;
    cv::Point2f centre; // in the other golden, full resolution
};

Found findAnchor(const TeachImages& first, const TeachImages& other, const cv::Rect& anchor)
{
    const cv::Mat halfTemplate = reduceTemplate(first.grey(anchor), searchScale);
    if (other.search.cols < halfTemplate.cols || other.search.rows < halfTemplate.rows)
        return {};
    cv::Mat response;
    cv::matchTemplate(other.search, halfTemplate, response, cv::TM_CCOEFF_NORMED);
    double best = 0.0;
    cv::Point at;
    cv::minMaxLoc(response, nullptr, &best, nullptr, &at);
    if (best < acceptScore)
        return {};
    const auto score = [&response](int x, int y) { return response.at<float>(y, x); };
    cv::Point2d peak(at);
    // A peak on the response's border lacks a neighbour on one side, so it keeps its whole-pixel
    // position along that axis.
    if (at.x > 0 && at.x + 1 < response.cols)
        peak.x += subPixel(score(at.x - 1, at.y), score(at.x, at.y), score(at.x + 1, at.y));
    if (at.y > 0 && at.y + 1 < response.rows)
        peak.y += subPixel(score(at.x, at.y - 1), score(at.x, at.y), score(at.x, at.y + 1));
    // The response locates the template's top left pixel, so half its extent is added. Going to
    // full resolution also needs the offset within a reduced pixel: at a scale of 2, pixel 10
    // covers 20 and 21, whose centre is 20.5.
    const cv::Point2d halfCentre = peak + cv::Point2d((halfTemplate.cols - 1) / 2.0, (halfTemplate.rows - 1) / 2.0);
    return {true, cv::Point2f(static_cast<float>(searchScale * halfCentre.x + (searchScale - 1) / 2.0),
                              static_cast<float>(searchScale * halfCentre.y + (searchScale - 1) / 2.0))};
}

// Counts from pixel centres, as findAnchor does; mixing conventions would bias the fit by half a
// pixel. A rectangle at x 100, 41 wide, has its centre at 120.
cv::Point2f centreOf(const cv::Rect& rect)
{
    return {rect.x + (rect.width - 1) / 2.0f, rect.y + (rect.height - 1) / 2.0f};
}

std::string placementProblem(const Registration& r)
{
    std::ostringstream why;
    why << std::fixed << std::setprecision(2);
    if (std::abs(r.turnDegrees) > largestTurnDegrees)
        why << "it lies turned by " << r.turnDegrees << " degrees against the first (lay it upright as the first)";
    else if (std::abs(r.scale - 1.0) > largestScaleChange)
        why << "it shows the board at " << r.scale << " times the first's size (take the goldens with one camera)";
    return why.str();
}

} // namespace

Registration registerGolden(const TeachImages& first, const TeachImages& other, const std::vector<cv::Rect>& anchors,
                            const Progress& progress)
{
    Registration r;
    r.anchors = static_cast<int>(anchors.size());
    // Sized beforehand so that each parallel call writes only its own slot, and index i still
    // pairs a hit with its anchor.
    std::vector<Found> found(anchors.size());
    forEachInParallel(
        r.anchors,
        [&](int i) {
            const auto at = static_cast<std::size_t>(i);
            found[at] = findAnchor(first, other, anchors[at]);
        },
        progress);
    std::vector<cv::Point2f> inOther, inFirst;
    for (std::size_t i = 0; i < anchors.size(); ++i)
        if (found[i].found) {
            inOther.push_back(found[i].centre);
            inFirst.push_back(centreOf(anchors[i]));
        }
    r.found = static_cast<int>(inOther.size());
    cv::Mat fit;
    std::vector<uchar> inliers;
    if (r.found >= fewestAgreeing)
        fit = cv::estimateAffinePartial2D(inOther, inFirst, inliers, cv::RANSAC, agreement, 2000, 0.99, 10);
    r.agreeing = fit.empty() ? 0 : cv::countNonZero(inliers);
    // At least three targets, and at least half of those found, must agree: 9 found need 5, 4
    // found need 3. On failure `toFirst` stays the identity.
    if (r.agreeing < std::max(fewestAgreeing, (r.found + 1) / 2)) {
        r.problem = std::to_string(r.found) + " of its " + std::to_string(r.anchors) +
                    " targets found, " + std::to_string(r.agreeing) +
                    " of them where one placement puts them (is it the same product, lying upright?)";
        return r;
    }
    // The matrix below reads six doubles straight from the fit's memory, so the element type must
    // be CV_64F.
    fit.convertTo(fit, CV_64F);
    r.toFirst = cv::Matx23d(fit.ptr<double>());
    cv::Matx23d toOther;
    cv::invertAffineTransform(r.toFirst, toOther);
    // The first column of a turn with scale is (s cos a, s sin a), so its length is the scale and
    // its direction the angle.
    r.scale = std::hypot(toOther(0, 0), toOther(1, 0));
    r.turnDegrees = std::atan2(toOther(1, 0), toOther(0, 0)) * 180.0 / CV_PI;
    // Shift is taken at the frame's centre because the translation column also contains the effect
    // of turning about the corner: 1 degree moves a point 2000 pixels away by about 35.
    const cv::Point2d centre((first.grey.cols - 1) / 2.0, (first.grey.rows - 1) / 2.0);
    r.shift = cv::Point2d(toOther * cv::Vec3d(centre.x, centre.y, 1.0)) - centre;
    r.problem = placementProblem(r);
    return r;
}

cv::Mat onFirstFrame(const cv::Mat& colour, const Registration& registration)
{
    cv::Mat moved;
    // warpAffine inverts the matrix itself, so the forward mapping is passed. Uncovered borders
    // repeat the edge pixels instead of turning black.
    cv::warpAffine(colour, moved, cv::Mat(registration.toFirst), colour.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return moved;
}

} // namespace teach
