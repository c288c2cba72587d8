/*
 * Draws what two passes over a candidate found, side by side under the verdict and above a legend
 * of the colours. drawPassPanel reduces a pass's search image and marks its targets and second
 * look on it; drawOverlay then puts titles on two such panels and joins them. targetMarks and
 * secondLookMarks only work out the geometry, dividing full-resolution coordinates by the search
 * scale. The drawing helpers multiply the result by the panel's own reduction factor, so a mark
 * goes through both scalings in turn.
 */
#include "Overlay.h"

#include "VerdictWhy.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <utility>

namespace {

// Colours are in OpenCV's order of blue, green, red.
const cv::Scalar titleBackground(40, 40, 40);
const cv::Scalar titleText(255, 255, 255);
constexpr int titleLineHeight = 18;
// Room for two text lines: 2 * 18 + 4 = 40 pixels.
constexpr int titleHeight = 2 * titleLineHeight + 4;
constexpr int legendHeight = 22;
constexpr int verdictHeight = 2 * titleLineHeight + 4;
const cv::Scalar borderlineText(60, 190, 255); // amber
constexpr int panelGap = 8;
constexpr int font = cv::FONT_HERSHEY_SIMPLEX;
constexpr double fontScale = 0.45;

const cv::Scalar secondLookColour(230, 60, 230);

// There is no default case, so that a compiler can warn of an outcome without a colour.
// NeverSearched leaves the switch for the grey at the end.
cv::Scalar outcomeColour(TargetOutcome outcome)
{
    switch (outcome) {
    case TargetOutcome::Matched:
        return {60, 200, 60};
    case TargetOutcome::Discarded:
        return {0, 140, 255};
    case TargetOutcome::Exhausted:
        return {60, 60, 230};
    case TargetOutcome::NotAccepted:
        return {0, 220, 230};
    case TargetOutcome::NeverSearched:
        break;
    }
    return {170, 170, 170};
}

// Rounds the two corners, not the size, so that rectangles sharing an edge still share it on the
// picture. With factor 0.5, x = 3 and width = 3 give the edges 2 and 3, hence a width of 1.
cv::Rect onPicture(const cv::Rect2d& rect, double factor)
{
    return {cv::Point(static_cast<int>(std::lround(rect.x * factor)), static_cast<int>(std::lround(rect.y * factor))),
            cv::Point(static_cast<int>(std::lround(rect.br().x * factor)),
                      static_cast<int>(std::lround(rect.br().y * factor)))};
}

std::string formatted(const char* format, double value)
{
    // snprintf cuts the text at 31 characters, so a huge value is shortened and does not overrun
    // the buffer.
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string passName(const PassFacts& pass)
{
    return "#" + std::to_string(pass.candidate) + " " + productName(pass.primaryId, pass.secondaryId) +
           (pass.rotated ? ", turned 180" : ", upright");
}

// The record leaves out a target whose window reached beyond the image.
bool inRecord(const TargetFacts& target)
{
    return target.insideRatio >= 1.0;
}

void dottedRectangle(cv::Mat& picture, const cv::Rect& rect, const cv::Scalar& colour)
{
    constexpr int step = 4;
    // The first corner is repeated at the end, so that four sides can be drawn from neighbouring
    // pairs.
    const cv::Point corners[] = {rect.tl(), {rect.br().x, rect.y}, rect.br(), {rect.x, rect.br().y}, rect.tl()};
    for (int side = 0; side < 4; ++side) {
        const cv::Point from = corners[side];
        const cv::Point to = corners[side + 1];
        const int length = std::max(std::abs(to.x - from.x), std::abs(to.y - from.y));
        // Dashes of 4 pixels alternate with gaps of 4, the last one cut at the corner: a side of
        // 10 pixels gets 0 to 4 and 8 to 10. A side of length 0 skips the loop, and with it the
        // division by `length`.
        for (int at = 0; at < length; at += 2 * step) {
            const double a = static_cast<double>(at) / length;
            const double b = static_cast<double>(std::min(at + step, length)) / length;
            cv::line(picture, from + (to - from) * a, from + (to - from) * b, colour, 1, cv::LINE_AA);
        }
    }
}

std::string secondLookTitle(const SecondLookFacts& look)
{
    return "second look " + std::to_string(look.found) + "/" + std::to_string(look.searched) + ", turn " +
           formatted("%.2f", look.turnDegrees) + " deg, x" + formatted("%.3f", look.scale);
}

// A reference point (full resolution) where a placement puts it in the
// search image.
cv::Point2d placed(const cv::Matx23d& toImage, const cv::Point2d& reference, int searchScale)
{
    // The trailing 1.0 lets the matrix's third column act as the shift. The product is in
    // full-resolution pixels, so the search scale is divided out only afterwards.
    const cv::Vec2d at = toImage * cv::Vec3d(reference.x, reference.y, 1.0);
    return {at[0] / searchScale, at[1] / searchScale};
}

// A rectangle of the reference, placed: its four corners in search-image pixels.
std::vector<cv::Point2d> placedRect(const cv::Matx23d& toImage, const cv::Rect2d& reference, int searchScale)
{
    // The corners go round the rectangle in order, so that joining them in sequence gives an
    // outline that does not cross itself.
    return {placed(toImage, reference.tl(), searchScale), placed(toImage, {reference.br().x, reference.y}, searchScale),
            placed(toImage, reference.br(), searchScale), placed(toImage, {reference.x, reference.br().y}, searchScale)};
}

void drawPolygon(cv::Mat& picture, const std::vector<cv::Point2d>& corners, double factor, int thickness)
{
    std::vector<cv::Point> points;
    for (const cv::Point2d& corner : corners)
        points.emplace_back(static_cast<int>(std::lround(corner.x * factor)),
                            static_cast<int>(std::lround(corner.y * factor)));
    cv::polylines(picture, points, true, secondLookColour, thickness, cv::LINE_AA);
}

void drawSecondLook(cv::Mat& picture, const PassFacts& pass, double factor)
{
    // An empty area means that no second look ran or that the pass has no targets, and then
    // nothing is drawn.
    const SecondLookMarks marks = secondLookMarks(pass);
    if (marks.area.empty())
        return;
    drawPolygon(picture, marks.area, factor, 1);
    for (const auto& corners : marks.found)
        drawPolygon(picture, corners, factor, 2);
}

void drawTarget(cv::Mat& picture, const TargetFacts& target, int searchScale, double factor)
{
    const TargetMarks marks = targetMarks(target, searchScale);
    const cv::Scalar colour = outcomeColour(marks.outcome);
    const cv::Rect window = onPicture(marks.window, factor);
    // Both marks of a target outside the record are dotted, and its score is left off.
    if (!inRecord(target)) {
        dottedRectangle(picture, window, colour);
        if (!marks.found.empty())
            dottedRectangle(picture, onPicture(marks.found, factor), colour);
        return;
    }
    cv::rectangle(picture, window, colour, 1, cv::LINE_AA);
    // An empty rectangle means the target was never searched, so there is no place and no score to
    // show.
    if (marks.found.empty())
        return;
    const cv::Rect found = onPicture(marks.found, factor);
    cv::rectangle(picture, found, colour, 2, cv::LINE_AA);
    // The text's origin is its lower left corner, so the score stands just above the box.
    cv::putText(picture, formatted("%.2f", target.score), found.tl() + cv::Point(2, -4), font, fontScale * 0.9,
                colour, 1, cv::LINE_AA);
}

// "3 of 6 found, share 0.50", and ", named" when the verdict names this pass.
std::string passLine(const VerdictScore& score, bool named)
{
    return passCounts(score) + ", share " + formatted("%.2f", score.share) + (named ? ", named" : "");
}

// Two lines: "verdict PCB-4711/A upright: share 1.00, margin 1.00" and
// "rule share >= 0.50, margin >= 0.25".
std::pair<std::string, std::string> verdictTitle(const ClassificationVerdict* verdict, const std::string& form)
{
    // The second line is empty here, since no rule was applied; the caller draws both lines either
    // way.
    if (!verdict)
        return {"no verdict: the classification failed", ""};
    return {"verdict " + verdictName(*verdict) + (borderline(*verdict) ? " (borderline)" : "") + ": share " +
                formatted("%.2f", verdict->score) + ", margin " + formatted("%.2f", verdict->margin),
            "rule " + ruleText(form)};
}

// The panel under its title: which pass, what it counted and found, and the
// second look's line when one ran.
cv::Mat titledPanel(const PassPanel& pass, const std::string& counts)
{
    // The title takes 40 pixels, or 58 with a second look's line, whose baseline at 3 * 18 - 2 =
    // 52 still fits.
    const int height = titleHeight + (pass.secondLook.empty() ? 0 : titleLineHeight);
    cv::Mat panel(pass.picture.rows + height, pass.picture.cols, CV_8UC3, titleBackground);
    // copyTo writes into the panel only because the region has the picture's size and type. The
    // picture must therefore be 8-bit with three channels, as drawPassPanel makes it; otherwise
    // the copy would go to a new buffer and the panel stay blank.
    pass.picture.copyTo(panel(cv::Rect(0, height, pass.picture.cols, pass.picture.rows)));
    cv::putText(panel, pass.name, {4, titleLineHeight - 4}, font, fontScale, titleText, 1, cv::LINE_AA);
    cv::putText(panel, counts, {4, 2 * titleLineHeight - 2}, font, fontScale, titleText, 1, cv::LINE_AA);
    if (!pass.secondLook.empty())
        cv::putText(panel, pass.secondLook, {4, 3 * titleLineHeight - 2}, font, fontScale, secondLookColour, 1,
                    cv::LINE_AA);
    return panel;
}

struct LegendEntry {
    std::string name;
    cv::Scalar colour;
    bool dotted; // a dotted square: the marks of targets the record leaves out
};

std::vector<LegendEntry> legendEntries(bool secondLook)
{
    std::vector<LegendEntry> entries;
    // Names and colours come from the functions the marks use, so the legend cannot drift from the
    // drawing. A new outcome has to be added to this list by hand.
    for (const TargetOutcome outcome : {TargetOutcome::Matched, TargetOutcome::Discarded, TargetOutcome::Exhausted,
                                        TargetOutcome::NotAccepted, TargetOutcome::NeverSearched})
        entries.push_back({outcomeName(outcome), outcomeColour(outcome), false});
    if (secondLook)
        entries.push_back({"second look", secondLookColour, false});
    entries.push_back({"not in the record", titleText, true});
    return entries;
}

// Where each entry starts, in rows of legendHeight that fit `width`.
std::vector<cv::Point> legendLayout(const std::vector<LegendEntry>& entries, int width)
{
    std::vector<cv::Point> places;
    cv::Point at(6, 0);
    for (const LegendEntry& entry : entries) {
        int baseline = 0;
        // The square and its gap take 14 pixels, and 16 more separate the entry from the next.
        const int entryWidth = 14 + cv::getTextSize(entry.name, font, fontScale, 1, &baseline).width + 16;
        // An entry that starts a row stays there even if it is too wide, which avoids an empty row
        // above it. At width 200, entries of 80 pixels start at 6 and 86; the third would end at
        // 246, so it moves to x = 6, y = 22.
        if (at.x > 6 && at.x + entryWidth > width)
            at = {6, at.y + legendHeight};
        places.push_back(at);
        at.x += entryWidth;
    }
    return places;
}

int legendRowsHeight(const std::vector<cv::Point>& places)
{
    // `places` must not be empty; legendEntries gives at least the five outcomes and the dotted
    // entry.
    return places.back().y + legendHeight;
}

void drawLegend(cv::Mat& legend, const std::vector<LegendEntry>& entries, const std::vector<cv::Point>& places)
{
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The square of 10 pixels sits 6 below the top of its 22-pixel row, which leaves 6 below
        // it.
        const cv::Rect square(places[i] + cv::Point(0, 6), cv::Size(10, 10));
        if (entries[i].dotted)
            dottedRectangle(legend, square, entries[i].colour);
        else
            cv::rectangle(legend, square, entries[i].colour, cv::FILLED);
        cv::putText(legend, entries[i].name, places[i] + cv::Point(14, 16), font, fontScale, titleText, 1,
                    cv::LINE_AA);
    }
}

} // namespace

TargetOutcome targetOutcome(const TargetFacts& target)
{
    // The three settled states map directly; for anything else the count of attempts decides.
    switch (target.state) {
    case TargetFacts::Matched:
        return TargetOutcome::Matched;
    case TargetFacts::Discarded:
        return TargetOutcome::Discarded;
    case TargetFacts::Exhausted:
        return TargetOutcome::Exhausted;
    default:
        // A search that does not accept counts an attempt, so a pending
        // target without attempts was never searched.
        return target.attempts == 0 ? TargetOutcome::NeverSearched : TargetOutcome::NotAccepted;
    }
}

const char* outcomeName(TargetOutcome outcome)
{
    switch (outcome) {
    case TargetOutcome::Matched:
        return "matched";
    case TargetOutcome::Discarded:
        return "discarded";
    case TargetOutcome::Exhausted:
        return "exhausted";
    case TargetOutcome::NotAccepted:
        return "not accepted";
    case TargetOutcome::NeverSearched:
        break;
    }
    return "never searched";
}

TargetMarks targetMarks(const TargetFacts& target, int searchScale)
{
    // A double, so that the divisions below keep their fractions; rounding waits until the marks
    // are drawn.
    const double scale = searchScale;
    const cv::Rect& w = target.searchRect;
    TargetMarks marks{targetOutcome(target), {w.x / scale, w.y / scale, w.width / scale, w.height / scale}, {}};
    // Without a search the offset says nothing about a place, so `found` stays empty, which is
    // what drawTarget tests.
    if (marks.outcome == TargetOutcome::NeverSearched)
        return marks;
    // The offset is in full-resolution pixels like the expected place: 100 + 6 at search scale 4
    // gives 26.5.
    const cv::Point foundLoc = target.expectedLoc + target.offset;
    marks.found = {foundLoc.x / scale, foundLoc.y / scale, target.templateSize.width / scale,
                   target.templateSize.height / scale};
    return marks;
}

SecondLookMarks secondLookMarks(const PassFacts& pass)
{
    SecondLookMarks marks;
    const SecondLookFacts& look = pass.secondLook;
    // Without targets there is no area to place, so this returns the same empty marks as when no
    // second look ran.
    if (!look.ran || pass.targets.empty())
        return marks;
    cv::Rect2d area;
    for (const TargetFacts& target : pass.targets) {
        const cv::Rect2d rect(cv::Point2d(target.expectedLoc), cv::Size2d(target.templateSize));
        // The first template starts the area, so that the empty rectangle at the origin takes no
        // part in the union.
        area = area.empty() ? rect : (area | rect);
    }
    // The area spans the templates at their expected places in the reference; the placement then
    // turns, scales and shifts it as a whole.
    marks.area = placedRect(look.toImage, area, pass.searchScale);
    for (const TargetFacts& target : pass.targets) {
        if (!target.secondLook.found)
            continue;
        // The template turned and scaled as the placement, about the centre found.
        cv::Matx23d aboutCentre = look.toImage;
        // Replacing the third column swaps the shift but keeps turn and scale. The rectangle below
        // is centred on the origin, which therefore lands on the centre found: a 40 x 20 template
        // runs from (-20, -10) to (20, 10) before it is placed.
        aboutCentre(0, 2) = target.secondLook.centre.x;
        aboutCentre(1, 2) = target.secondLook.centre.y;
        const cv::Size2d size(target.templateSize);
        marks.found.push_back(placedRect(aboutCentre, cv::Rect2d(cv::Point2d(-size.width / 2, -size.height / 2), size),
                                         pass.searchScale));
    }
    return marks;
}

cv::Mat reducedToWidth(const cv::Mat& image, int width)
{
    // Images are never enlarged. The clone gives the result its own pixels, as the resized path
    // does, so drawing on it cannot change the caller's image.
    if (image.cols <= width)
        return image.clone();
    cv::Mat reduced = image;
    // Halves until less than four times `width` is left, which must be positive. For 5000 columns
    // and a width of 500 the steps are 2500 and 1250, and the final resize uses the factor 0.4.
    // Each step writes to a new image, so the input stays unchanged.
    while (reduced.cols >= 4 * width) {
        cv::Mat half;
        cv::resize(reduced, half, cv::Size(reduced.cols / 2, reduced.rows / 2), 0, 0, cv::INTER_AREA);
        reduced = half;
    }
    const double factor = static_cast<double>(width) / reduced.cols;
    cv::Mat result;
    cv::resize(reduced, result, cv::Size(), factor, factor, cv::INTER_AREA);
    return result;
}

PassPanel drawPassPanel(const PassFacts& pass, int maxPanelWidth)
{
    const cv::Mat reduced = reducedToWidth(pass.searchImage, maxPanelWidth);
    // Taken from the width actually reached, so it is 1 for an image that was narrow enough
    // already and the marks still fit it.
    const double factor = static_cast<double>(reduced.cols) / pass.searchImage.cols;
    PassPanel panel{passName(pass), pass.secondLook.ran ? secondLookTitle(pass.secondLook) : "", {}};
    // Three channels are needed for coloured marks; the conversion expects a search image with a
    // single grey channel.
    cv::cvtColor(reduced, panel.picture, cv::COLOR_GRAY2BGR);
    for (const TargetFacts& target : pass.targets)
        drawTarget(panel.picture, target, pass.searchScale, factor);
    // Drawn after the targets, so that its outlines lie on top of theirs.
    drawSecondLook(panel.picture, pass, factor);
    return panel;
}

cv::Mat drawOverlay(const PassPanel& upright, const PassPanel& rotated, std::size_t candidate,
                    const ClassificationVerdict* verdict, const std::string& form)
{
    CandidateVerdictScores scores;
    // Without a verdict, or when it has no scores for this candidate, the default scores stand in
    // and nothing is indexed out of range.
    if (verdict && candidate < verdict->scores.size())
        scores = verdict->scores[candidate];
    const bool named = verdict && verdict->candidate == static_cast<int>(candidate);
    // No counts are shown without a verdict, as the scores would be mere defaults. ", named" needs
    // both the candidate and the orientation to match, so at most one panel carries it.
    const auto counts = [&](const VerdictScore& score, Orientation orientation) {
        return verdict ? passLine(score, named && orientationOf(*verdict) == orientation) : std::string();
    };
    const cv::Mat left = titledPanel(upright, counts(scores.upright, Orientation::Upright));
    const cv::Mat right = titledPanel(rotated, counts(scores.rotated, Orientation::Rotated180));
    // The panels may differ in height, for example when only one has a second look's line; the
    // background shows below the shorter one.
    const int rows = std::max(left.rows, right.rows);
    const int width = left.cols + panelGap + right.cols;
    const std::vector<LegendEntry> entries = legendEntries(!upright.secondLook.empty() || !rotated.secondLook.empty());
    // The layout comes before the overlay is allocated, because the number of legend rows decides
    // its height.
    const std::vector<cv::Point> places = legendLayout(entries, width);
    cv::Mat overlay(verdictHeight + rows + legendRowsHeight(places), width, CV_8UC3, titleBackground);
    const auto [verdictLine, ruleLine] = verdictTitle(verdict, form);
    cv::putText(overlay, verdictLine, {4, titleLineHeight - 4}, font, fontScale,
                verdict && borderline(*verdict) ? borderlineText : titleText, 1, cv::LINE_AA);
    cv::putText(overlay, ruleLine, {4, 2 * titleLineHeight - 2}, font, fontScale, titleText, 1, cv::LINE_AA);
    left.copyTo(overlay(cv::Rect(0, verdictHeight, left.cols, left.rows)));
    right.copyTo(overlay(cv::Rect(left.cols + panelGap, verdictHeight, right.cols, right.rows)));
    // A view into the overlay and not a copy, so what drawLegend draws appears in the returned
    // image directly.
    cv::Mat legend = overlay(cv::Rect(0, verdictHeight + rows, width, overlay.rows - verdictHeight - rows));
    drawLegend(legend, entries, places);
    return overlay;
}
