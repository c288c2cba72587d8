#include "SecondLook.h"

#include "FrameSearch.h"
#include "MatchingInternal.h"
#include "SearchScale.h"
#include "TurnedSearch.h"

#include <ZelFilelog.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Full-resolution pixels within which a matched target must agree with the
// placement to count for it.
constexpr double fitAgreement = 6.0;

// Centres rather than corners: a turned template is found about its centre.
void matchedCentres(const std::vector<TargetMatch>& matchList, std::vector<cv::Point2f>& reference,
                    std::vector<cv::Point2f>& image)
{
    for (const TargetMatch& match : matchList) {
        if (match.state != Matched)
            continue;
        reference.push_back(referenceCentre(match));
        image.push_back(centreOf(cv::Point2f(foundLoc(match)), getTargetImg(match).size()));
    }
}

bool isSearchedAgain(const TargetMatch& match, const Placement& placement, const cv::Rect& bounds)
{
    return match.state != Matched && (match.type == Strip || isPatternType(match.type)) && !getTargetImg(match).empty() &&
           liesInImage(match, placement, bounds);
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
        return matched < 2 ? "no turned search of the best targets passes the weak score"
                           : "no placement fits the " + std::to_string(matched) + " matched targets";
    if (!facts.ran)
        return "placement out of bounds: " + describePlacement(facts);
    const std::string anchor = facts.anchor >= 0 ? ", placed from target " + std::to_string(facts.anchor) : "";
    return "found " + std::to_string(facts.found) + " of " + std::to_string(facts.searched) + ", " +
           describePlacement(facts) + anchor;
}

void keepPlacement(const Placement& placement, SecondLookFacts& facts)
{
    facts.fittedFrom = placement.fittedFrom;
    facts.turnDegrees = placement.turnDegrees();
    facts.scale = placement.scale();
    facts.shift = placement.shift();
    facts.toImage = placement.toImage;
}

// Every target the pass did not match whose template lies in the image at
// the placement and that no earlier round found, searched there; a search
// of an earlier round stays where this one scores lower.
void searchRound(const std::vector<TargetMatch>& matchList, const cv::Mat& searchImage, const Placement& placement,
                 const SecondLookSetup& setup, SecondLookResult& result)
{
    const cv::Rect bounds = fullResolutionBounds(searchImage, setup.matcher.scale);
    result.targets.resize(matchList.size());
    std::vector<int> indices;
    for (std::size_t i = 0; i < matchList.size(); ++i)
        if (!result.targets[i].found && isSearchedAgain(matchList[i], placement, bounds))
            indices.push_back(static_cast<int>(i));
    std::vector<SecondLookTarget> looks(indices.size());
    forEachSearch(
        static_cast<int>(indices.size()),
        [&](int k) { looks[k] = searchAtPlacement(matchList[indices[k]], searchImage, placement, setup); },
        [&](int k) { return static_cast<double>(getTargetImg(matchList[indices[k]]).total()); }, setup.support);
    for (std::size_t k = 0; k < indices.size(); ++k) {
        SecondLookTarget& kept = result.targets[indices[k]];
        if (!kept.searched || looks[k].score > kept.score)
            kept = looks[k];
    }
    const auto count = [&](bool SecondLookTarget::*fact) {
        return static_cast<int>(std::count_if(result.targets.begin(), result.targets.end(),
                                              [fact](const SecondLookTarget& t) { return t.*fact; }));
    };
    result.facts.searched = count(&SecondLookTarget::searched);
    result.facts.found = count(&SecondLookTarget::found);
}

// The placement fitted to the matched targets and the finds together: a fit
// from a few matched targets close together, or a turned search of one, can
// be a degree or two off.
bool refinedPlacement(const std::vector<TargetMatch>& matchList, const SecondLookResult& result,
                      std::vector<cv::Point2f> reference, std::vector<cv::Point2f> image, const SecondLookSetup& setup,
                      Placement& refined)
{
    for (std::size_t i = 0; i < result.targets.size(); ++i)
        if (result.targets[i].found) {
            reference.push_back(referenceCentre(matchList[i]));
            image.push_back(result.targets[i].centre);
        }
    return result.facts.found > 0 && fitPlacement(reference, image, fitAgreement, refined) &&
           isWithin(refined, setup.tolerance, setup.nominalScale);
}

// The look from one placement, when it is in bounds: a first round of
// searches there, and a second in the placement the finds refined, which
// reaches the targets that the first placement put a little off.
void lookFrom(const Placement& placement, const std::vector<TargetMatch>& matchList,
              const std::vector<cv::Point2f>& reference, const std::vector<cv::Point2f>& image,
              const cv::Mat& searchImage, const SecondLookSetup& setup, SecondLookResult& result)
{
    keepPlacement(placement, result.facts);
    result.facts.ran = isWithin(placement, setup.tolerance, setup.nominalScale);
    if (!result.facts.ran)
        return;
    searchRound(matchList, searchImage, placement, setup, result);
    Placement refined;
    if (!refinedPlacement(matchList, result, reference, image, setup, refined))
        return;
    keepPlacement(refined, result.facts);
    if (refined.fittedFrom > placement.fittedFrom) {
        searchRound(matchList, searchImage, refined, setup, result);
        if (refinedPlacement(matchList, result, reference, image, setup, refined))
            keepPlacement(refined, result.facts);
    }
}

// Of the placements from one target, the look that found most; the first
// tried stands when none was in bounds.
void lookFromOneTarget(const std::vector<TargetMatch>& matchList, const std::vector<cv::Point2f>& reference,
                       const std::vector<cv::Point2f>& image, const cv::Mat& searchImage, const SecondLookSetup& setup,
                       SecondLookResult& result)
{
    for (const AnchoredPlacement& anchored : placementsFromOneTarget(matchList, searchImage, setup)) {
        SecondLookResult tried;
        tried.facts.anchor = anchored.anchor;
        lookFrom(anchored.placement, matchList, reference, image, searchImage, setup, tried);
        const bool better = tried.facts.ran && (!result.facts.ran || tried.facts.found > result.facts.found);
        if (better || result.facts.fittedFrom == 0)
            result = tried;
    }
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
    if (matchedCount >= 2) {
        Placement placement;
        if (fitPlacement(reference, image, fitAgreement, placement))
            lookFrom(placement, matchList, reference, image, searchImage, setup, result);
    } else if (setup.tolerance.startFromOneTarget) {
        lookFromOneTarget(matchList, reference, image, searchImage, setup, result);
    } else {
        return result;
    }
    ZelFilelog::put("secondLook", describeLook(result.facts, matchedCount));
    return result;
}
