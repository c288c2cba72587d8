#include "SecondLook.h"

#include "MatchingInternal.h"
#include "ParallelLoop.h"
#include "Placement.h"
#include "ReducedTemplates.h"
#include "SearchScale.h"
#include "WorkPool.h"

#include <ZelFilelog.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

namespace {

// Full-resolution pixels within which a matched target must agree with the
// placement to count for it.
constexpr double fitAgreement = 6.0;

// A template's centre when its top-left corner lies at `corner`.
cv::Point2f centreOf(const cv::Point2f& corner, const cv::Size& size)
{
    return {corner.x + size.width / 2.0f, corner.y + size.height / 2.0f};
}

// Centres rather than corners: a turned template is found about its centre.
void matchedCentres(const std::vector<TargetMatch>& matchList, std::vector<cv::Point2f>& reference,
                    std::vector<cv::Point2f>& image)
{
    for (const TargetMatch& match : matchList) {
        if (match.state != Matched)
            continue;
        const cv::Size size = getTargetImg(match).size();
        reference.push_back(centreOf(cv::Point2f(match.expectedLoc), size));
        image.push_back(centreOf(cv::Point2f(foundLoc(match)), size));
    }
}

bool isInside(const cv::Point2f& point, const cv::Rect& bounds)
{
    return point.x >= 0.0f && point.y >= 0.0f && point.x < bounds.width && point.y < bounds.height;
}

// The template's four corners at the placement lie in the image: a window
// that leaves the image would compare the template with made-up pixels.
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

bool isSearchedAgain(const TargetMatch& match, const Placement& placement, const cv::Rect& bounds)
{
    return match.state != Matched && (match.type == Strip || isPatternType(match.type)) && !getTargetImg(match).empty() &&
           liesInImage(match, placement, bounds);
}

// The margin around a target's place: the tolerance's, but never so wide
// that a repeat of the pattern beyond its unique neighbourhood fits in.
int windowMargin(const TargetMatch& match, int tolerated)
{
    const cv::Size size = getTargetImg(match).size();
    const cv::Size unique = getTargetUniqueSize(match);
    const int room = std::min(unique.width - size.width, unique.height - size.height) / 2;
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
    const cv::Vec2d offset = linear * cv::Vec2d(centre, centre) + shift - cv::Vec2d(centre, centre);
    const cv::Vec2d at = linear * cv::Vec2d(origin.x, origin.y) + offset / scale;
    return {linear(0, 0), linear(0, 1), at[0], linear(1, 0), linear(1, 1), at[1]};
}

cv::Mat reducedTemplate(const TargetMatch& match, int scale, const ReducedTemplates* templates)
{
    const cv::Mat templ = getTargetImg(match);
    return templates ? templates->reduced(templ, scale) : reduceTemplate(templ, scale);
}

// Searches one target in the search image warped into the reference frame,
// within the margin around its place there.
SecondLookTarget lookAgain(const TargetMatch& match, const cv::Mat& searchImage, const Placement& placement,
                           const SecondLookSetup& setup)
{
    const int scale = setup.matcher.scale;
    const cv::Mat templ = reducedTemplate(match, scale, setup.support.templates);
    const int margin = std::max(1, toReduced(windowMargin(match, setup.tolerance.windowMargin), scale));
    const cv::Point2d origin(static_cast<double>(match.expectedLoc.x) / scale - margin,
                             static_cast<double>(match.expectedLoc.y) / scale - margin);
    cv::Mat patch;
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
    const cv::Point2f corner(static_cast<float>(match.expectedLoc.x + scale * (best.x - margin)),
                             static_cast<float>(match.expectedLoc.y + scale * (best.y - margin)));
    look.centre = applyAffine(placement.toImage, centreOf(corner, getTargetImg(match).size()));
    return look;
}

void forEachSearch(int count, const std::function<void(int)>& search, const std::function<double(int)>& cost,
                   const SearchSupport& support)
{
    if (support.pool)
        support.pool->forEach(count, search, cost);
    else
        parallelFor(count, search);
}

std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string describePlacement(const SecondLookFacts& facts)
{
    return "turn " + fixed(facts.turnDegrees, 2) + " deg, scale " + fixed(facts.scale, 4) + ", shift (" +
           fixed(facts.shift.x, 1) + ", " + fixed(facts.shift.y, 1) + "), fitted from " +
           std::to_string(facts.fittedFrom);
}

std::string describeLook(const SecondLookFacts& facts, std::size_t matched)
{
    if (facts.fittedFrom == 0)
        return "no placement fits the " + std::to_string(matched) + " matched targets";
    if (!facts.ran)
        return "placement out of bounds: " + describePlacement(facts);
    return "found " + std::to_string(facts.found) + " of " + std::to_string(facts.searched) + ", " +
           describePlacement(facts);
}

void keepPlacement(const Placement& placement, SecondLookFacts& facts)
{
    facts.fittedFrom = placement.fittedFrom;
    facts.turnDegrees = placement.turnDegrees();
    facts.scale = placement.scale();
    facts.shift = placement.shift();
}

// Every target the pass did not match whose template lies in the image at
// the placement, searched there.
void searchAgain(const std::vector<TargetMatch>& matchList, const cv::Mat& searchImage, const Placement& placement,
                 const SecondLookSetup& setup, SecondLookResult& result)
{
    const cv::Rect bounds = fullResolutionBounds(searchImage, setup.matcher.scale);
    std::vector<int> indices;
    for (std::size_t i = 0; i < matchList.size(); ++i)
        if (isSearchedAgain(matchList[i], placement, bounds))
            indices.push_back(static_cast<int>(i));
    result.targets.resize(matchList.size());
    forEachSearch(
        static_cast<int>(indices.size()),
        [&](int k) { result.targets[indices[k]] = lookAgain(matchList[indices[k]], searchImage, placement, setup); },
        [&](int k) { return static_cast<double>(getTargetImg(matchList[indices[k]]).total()); }, setup.support);
    result.facts.searched = static_cast<int>(indices.size());
    result.facts.found = static_cast<int>(std::count_if(result.targets.begin(), result.targets.end(),
                                                        [](const SecondLookTarget& t) { return t.found; }));
}

// The placement the facts give rests on the finds too: a fit from a few
// matched targets close together can be a degree or two off.
void refinePlacement(const std::vector<TargetMatch>& matchList, SecondLookResult& result,
                     std::vector<cv::Point2f> reference, std::vector<cv::Point2f> image, const SecondLookSetup& setup)
{
    for (std::size_t i = 0; i < result.targets.size(); ++i)
        if (result.targets[i].found) {
            reference.push_back(centreOf(cv::Point2f(matchList[i].expectedLoc), getTargetImg(matchList[i]).size()));
            image.push_back(result.targets[i].centre);
        }
    Placement refined;
    if (result.facts.found > 0 && fitPlacement(reference, image, fitAgreement, refined) &&
        isWithin(refined, setup.tolerance, setup.nominalScale))
        keepPlacement(refined, result.facts);
}

} // namespace

SecondLookResult takeSecondLook(const std::vector<TargetMatch>& matchList, const MatchResult& passResult,
                                const cv::Mat& searchImage, const SecondLookSetup& setup)
{
    SecondLookResult result;
    if (passResult.state == PassFacts::Present)
        return result;
    std::vector<cv::Point2f> reference;
    std::vector<cv::Point2f> image;
    matchedCentres(matchList, reference, image);
    const std::size_t matchedCount = reference.size();
    if (matchedCount < 2)
        return result;

    Placement placement;
    if (fitPlacement(reference, image, fitAgreement, placement)) {
        keepPlacement(placement, result.facts);
        result.facts.ran = isWithin(placement, setup.tolerance, setup.nominalScale);
    }
    if (result.facts.ran) {
        searchAgain(matchList, searchImage, placement, setup, result);
        refinePlacement(matchList, result, reference, image, setup);
    }
    ZelFilelog::put("secondLook", describeLook(result.facts, matchedCount));
    return result;
}
