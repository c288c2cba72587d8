/*
 * Searches one target again where a placement says it should lie. liesInImage screens the place;
 * searchAtPlacement then warps the target's surroundings out of the reduced search image into the
 * reference frame, correlates the upright template with them, and takes the best position back
 * through the same placement to a full-resolution image point. Nothing is kept here between calls.
 */
#include "FrameSearch.h"

#include "MatchingInternal.h"
#include "ParallelLoop.h"
#include "ReducedTemplates.h"
#include "SearchScale.h"
#include "WorkPool.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

// Reads only the width and height of the bounds, so they count from (0, 0). The far edges are
// outside, and so is a NaN coordinate.
bool isInside(const cv::Point2f& point, const cv::Rect& bounds)
{
    return point.x >= 0.0f && point.y >= 0.0f && point.x < bounds.width && point.y < bounds.height;
}

// The margin around a target's place: the tolerance's, but never so wide
// that a repeat of the pattern beyond its unique neighbourhood fits in.
int windowMargin(const TargetMatch& match, int tolerated)
{
    const cv::Size size = getTargetImg(match).size();
    const cv::Size unique = getTargetUniqueSize(match);
    const int room = std::min(unique.width - size.width, unique.height - size.height) / 2;
    // A 96 x 96 template with a unique size of 296 x 992 has room for 100 pixels, so a tolerated
    // 150 becomes 100. A unique size below the template's gives 0, not a negative margin.
    return std::max(0, std::min(tolerated, room));
}

// Pixel q of the reference reduced by `scale` lies, at full resolution, at
// scale q + (scale - 1) / 2, as cv::resize places it; the placement takes it
// into the image, and the same reduction back into the search image. The
// result maps the pixels of a patch whose origin is `origin` (reduced
// reference pixels) into the search image.
cv::Matx23d patchToSearchImage(const Placement& placement, const cv::Point2d& origin, int scale)
{
    const cv::Matx22d linear(placement.toImage(0, 0), placement.toImage(0, 1), placement.toImage(1, 0),
                             placement.toImage(1, 1));
    const double centre = (scale - 1) / 2.0;
    const cv::Vec2d shift(placement.toImage(0, 2), placement.toImage(1, 2));
    // Solving scale * r + centre = linear * (scale * q + centre) + shift for r leaves linear * q +
    // offset / scale. At scale 2, unturned and shifted by 10, the centres cancel and the patch
    // moves by 5.
    const cv::Vec2d offset = linear * cv::Vec2d(centre, centre) + shift - cv::Vec2d(centre, centre);
    const cv::Vec2d at = linear * cv::Vec2d(origin.x, origin.y) + offset / scale;
    return {linear(0, 0), linear(0, 1), at[0], linear(1, 0), linear(1, 1), at[1]};
}

cv::Mat reducedTemplate(const TargetMatch& match, int scale, const ReducedTemplates* templates)
{
    const cv::Mat templ = getTargetImg(match);
    return templates ? templates->reduced(templ, scale) : reduceTemplate(templ, scale);
}

} // namespace

cv::Point2f centreOf(const cv::Point2f& corner, const cv::Size& size)
{
    return {corner.x + size.width / 2.0f, corner.y + size.height / 2.0f};
}

cv::Point2f referenceCentre(const TargetMatch& match)
{
    return centreOf(cv::Point2f(match.expectedLoc), getTargetImg(match).size());
}

bool liesInImage(const TargetMatch& match, const Placement& placement, const cv::Rect& bounds)
{
    const cv::Size size = getTargetImg(match).size();
    const cv::Point2f corner(match.expectedLoc);
    for (const cv::Point2f& at : {corner, corner + cv::Point2f(size.width, 0.0f), corner + cv::Point2f(0.0f, size.height),
                                  corner + cv::Point2f(size.width, size.height)})
        if (!isInside(applyAffine(placement.toImage, at), bounds))
            return false;
    return true;
}

SecondLookTarget searchAtPlacement(const TargetMatch& match, const cv::Mat& searchImage, const Placement& placement,
                                   const SecondLookSetup& setup)
{
    const int scale = setup.matcher.scale;
    const cv::Mat templ = reducedTemplate(match, scale, setup.support.templates);
    const int margin = std::max(1, toReduced(windowMargin(match, setup.tolerance.windowMargin), scale));
    const cv::Point2d origin(static_cast<double>(match.expectedLoc.x) / scale - margin,
                             static_cast<double>(match.expectedLoc.y) / scale - margin);
    cv::Mat patch;
    // The matrix already leads from patch to search image, hence WARP_INVERSE_MAP. The margin may
    // pass the image edge even where the template's corners do not, hence the replicated border.
    cv::warpAffine(searchImage, patch, patchToSearchImage(placement, origin, scale),
                   cv::Size(templ.cols + 2 * margin, templ.rows + 2 * margin), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REPLICATE);
    cv::Mat response;
    cv::matchTemplate(patch, templ, response, cv::TM_CCOEFF_NORMED);
    SecondLookTarget look;
    cv::Point best;
    cv::minMaxLoc(response, nullptr, &look.score, nullptr, &best);
    look.searched = true;
    look.found = look.score > static_cast<double>(setup.matcher.acceptScore);
    // The response at (margin, margin) is the predicted place itself: with scale 2 and margin 3,
    // best.x = 5 puts the corner 4 pixels to its right in the reference.
    const cv::Point2f corner(static_cast<float>(match.expectedLoc.x + scale * (best.x - margin)),
                             static_cast<float>(match.expectedLoc.y + scale * (best.y - margin)));
    look.centre = applyAffine(placement.toImage, centreOf(corner, getTargetImg(match).size()));
    return look;
}

void forEachSearch(int count, const std::function<void(int)>& search, const std::function<double(int)>& cost,
                   const SearchSupport& support)
{
    // The cost reaches only the pool. Searches may overlap in time, so each must write to its own
    // slot.
    if (support.pool)
        support.pool->forEach(count, search, cost);
    else
        parallelFor(count, search);
}
