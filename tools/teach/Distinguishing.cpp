/*
 * Scores one product's candidates against the images of others. Each rectangle is cut from the
 * first product's grey image, reduced once, then slid over the other's upright and turned search
 * images, and the higher peak counts.
 */
#include "Distinguishing.h"

#include "ReducedTemplates.h"
#include "SearchScale.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace teach {

namespace {

double bestScoreIn(const cv::Mat& image, const cv::Mat& halfTemplate)
{
    // matchTemplate needs an image at least as large as the template. A misfit gives -1, the
    // lowest normalised score, so the other orientation can still win the max.
    if (image.cols < halfTemplate.cols || image.rows < halfTemplate.rows)
        return -1.0;
    cv::Mat response;
    cv::matchTemplate(image, halfTemplate, response, cv::TM_CCOEFF_NORMED);
    double best = -1.0;
    cv::minMaxLoc(response, nullptr, &best);
    return best;
}

} // namespace

double bestScoreOn(const TeachImages& templates, const cv::Rect& rect, const TeachImages& other)
{
    const cv::Mat halfTemplate = reduceTemplate(templates.grey(rect), searchScale);
    return std::max(bestScoreIn(other.search, halfTemplate), bestScoreIn(other.turnedSearch, halfTemplate));
}

void measureOnOtherProducts(const TeachImages& first, const std::vector<TeachImages>& others,
                            const PickingSettings& settings, std::vector<Measurement>& measured,
                            const Progress& progress)
{
    forEachEligible(
        measured, settings,
        [&](Measurement& m) {
            // Appends one score per product in the order of `others`; measuring twice would append
            // again.
            for (const TeachImages& other : others)
                m.onOthers.push_back(bestScoreOn(first, m.rect, other));
        },
        progress);
}

} // namespace teach
