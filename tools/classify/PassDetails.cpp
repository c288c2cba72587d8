/*
 * Turns the facts of one pass into an ordered JSON object, whose keys come out in the order they
 * are set here. passDetails writes the pass's own fields, then has targetDetails build an entry
 * for each target, with the window taken from shownWindow. Nothing is kept between calls.
 */
#include "PassDetails.h"

#include "Overlay.h"

namespace {

nlohmann::ordered_json targetDetails(const TargetFacts& target, int searchScale)
{
    const cv::Rect w = shownWindow(target, searchScale);
    nlohmann::ordered_json entry;
    entry["type"] = target.type;
    entry["state"] = target.state;
    entry["outcome"] = outcomeName(targetOutcome(target));
    entry["expected"] = {target.expectedLoc.x, target.expectedLoc.y};
    entry["window"] = {w.x, w.y, w.width, w.height};
    entry["offset"] = {target.offset.x, target.offset.y};
    entry["score"] = target.score;
    entry["attempts"] = target.attempts;
    entry["insideRatio"] = target.insideRatio;
    entry["template"] = {target.templateSize.width, target.templateSize.height};
    const SecondLookTarget& look = target.secondLook;
    // The key is left out for a target the second look did not search, so a reader must test for
    // it first.
    if (look.searched)
        entry["secondLook"] = {{"found", look.found}, {"score", look.score}, {"centre", {look.centre.x, look.centre.y}}};
    return entry;
}

nlohmann::ordered_json secondLookDetails(const SecondLookFacts& look)
{
    // A list made up of pairs that start with a string becomes a JSON object; the two numbers of
    // shift stay an array.
    return {{"ran", look.ran},
            {"fittedFrom", look.fittedFrom},
            {"anchor", look.anchor},
            {"turnDegrees", look.turnDegrees},
            {"scale", look.scale},
            {"shift", {look.shift.x, look.shift.y}},
            {"searched", look.searched},
            {"found", look.found}};
}

} // namespace

nlohmann::ordered_json passDetails(const std::string& image, const PassFacts& pass)
{
    nlohmann::ordered_json line;
    line["image"] = image;
    line["candidate"] = pass.candidate;
    line["primaryId"] = pass.primaryId;
    line["secondaryId"] = pass.secondaryId;
    line["orientation"] = orientationName(passOrientation(pass.rotated));
    line["state"] = pass.state;
    line["score"] = static_cast<double>(pass.score);
    line["searchScale"] = pass.searchScale;
    // A tolerant classifier's look: from the placement fitted on.
    if (pass.secondLook.fittedFrom > 0)
        line["secondLook"] = secondLookDetails(pass.secondLook);
    // Set before the loop so that a pass without targets still gets the key, with an empty array.
    line["targets"] = nlohmann::ordered_json::array();
    for (const TargetFacts& target : pass.targets)
        line["targets"].push_back(targetDetails(target, pass.searchScale));
    return line;
}

cv::Rect shownWindow(const TargetFacts& target, int searchScale)
{
    const cv::Rect& w = target.searchRect;
    if (!target.searchedInWindow)
        return w;
    // Integer division drops the remainder: at searchScale 4, an x of 403 becomes 100. The scale
    // must not be zero here.
    return {w.x / searchScale, w.y / searchScale, w.width / searchScale, w.height / searchScale};
}
