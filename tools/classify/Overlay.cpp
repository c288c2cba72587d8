#include "Overlay.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

namespace {

const cv::Scalar titleBackground(40, 40, 40);
const cv::Scalar titleText(255, 255, 255);
constexpr int titleLineHeight = 18;
constexpr int titleHeight = 2 * titleLineHeight + 4;
constexpr int legendHeight = 22;
constexpr int panelGap = 8;
constexpr int font = cv::FONT_HERSHEY_SIMPLEX;
constexpr double fontScale = 0.45;

const cv::Scalar secondLookColour(230, 60, 230);
constexpr double radiansPerDegree = 0.017453292519943295;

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

cv::Rect onPicture(const cv::Rect2d& rect, double factor)
{
    return {cv::Point(static_cast<int>(std::lround(rect.x * factor)), static_cast<int>(std::lround(rect.y * factor))),
            cv::Point(static_cast<int>(std::lround(rect.br().x * factor)),
                      static_cast<int>(std::lround(rect.br().y * factor)))};
}

std::string formatted(const char* format, double value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

const char* passStateName(std::int32_t state)
{
    switch (state) {
    case PassFacts::Present:
        return "present";
    case PassFacts::TooFewFound:
        return "too few found";
    case PassFacts::NothingToJudge:
        return "nothing to judge";
    case PassFacts::NoTargets:
        return "no targets";
    default:
        return "unknown";
    }
}

// Two lines: which pass, and how it ended.
std::pair<std::string, std::string> passTitle(const PassFacts& pass)
{
    const std::string name = pass.secondaryId.empty() ? pass.primaryId : pass.primaryId + "/" + pass.secondaryId;
    return {"#" + std::to_string(pass.candidate) + " " + name + (pass.rotated ? ", turned 180" : ", upright"),
            "state " + std::to_string(pass.state) + " (" + passStateName(pass.state) + "), score " +
                formatted("%.3f", pass.score)};
}

std::string secondLookTitle(const SecondLookFacts& look)
{
    return "second look " + std::to_string(look.found) + "/" + std::to_string(look.searched) + ", turn " +
           formatted("%.2f", look.turnDegrees) + " deg, x" + formatted("%.3f", look.scale);
}

// A reference point (full resolution) where the placement puts it in the
// search image.
cv::Point2d placed(const SecondLookFacts& look, const cv::Point2d& reference, int searchScale)
{
    const double a = look.turnDegrees * radiansPerDegree;
    const double x = look.scale * (std::cos(a) * reference.x - std::sin(a) * reference.y) + look.shift.x;
    const double y = look.scale * (std::sin(a) * reference.x + std::cos(a) * reference.y) + look.shift.y;
    return {x / searchScale, y / searchScale};
}

// A rectangle of the reference, placed: its four corners in search-image pixels.
std::vector<cv::Point2d> placedRect(const SecondLookFacts& look, const cv::Rect2d& reference, int searchScale)
{
    return {placed(look, reference.tl(), searchScale), placed(look, {reference.br().x, reference.y}, searchScale),
            placed(look, reference.br(), searchScale), placed(look, {reference.x, reference.br().y}, searchScale)};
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
    cv::rectangle(picture, window, colour, 1, cv::LINE_AA);
    if (marks.found.empty())
        return;
    const cv::Rect found = onPicture(marks.found, factor);
    cv::rectangle(picture, found, colour, 2, cv::LINE_AA);
    cv::putText(picture, formatted("%.2f", target.score), found.tl() + cv::Point(2, -4), font, fontScale * 0.9,
                colour, 1, cv::LINE_AA);
}

cv::Mat drawPanel(const PassFacts& pass, int maxPanelWidth)
{
    const double factor = std::min(1.0, static_cast<double>(maxPanelWidth) / pass.searchImage.cols);
    cv::Mat reduced;
    cv::resize(pass.searchImage, reduced, cv::Size(), factor, factor, cv::INTER_AREA);
    cv::Mat picture;
    cv::cvtColor(reduced, picture, cv::COLOR_GRAY2BGR);
    for (const TargetFacts& target : pass.targets)
        drawTarget(picture, target, pass.searchScale, factor);
    drawSecondLook(picture, pass, factor);

    // A third title line for the second look, when it ran.
    const int height = titleHeight + (pass.secondLook.ran ? titleLineHeight : 0);
    cv::Mat panel(picture.rows + height, picture.cols, CV_8UC3, titleBackground);
    picture.copyTo(panel(cv::Rect(0, height, picture.cols, picture.rows)));
    const auto [which, ended] = passTitle(pass);
    cv::putText(panel, which, {4, titleLineHeight - 4}, font, fontScale, titleText, 1, cv::LINE_AA);
    cv::putText(panel, ended, {4, 2 * titleLineHeight - 2}, font, fontScale, titleText, 1, cv::LINE_AA);
    if (pass.secondLook.ran)
        cv::putText(panel, secondLookTitle(pass.secondLook), {4, 3 * titleLineHeight - 2}, font, fontScale,
                    secondLookColour, 1, cv::LINE_AA);
    return panel;
}

// One legend entry at x; returns where the next one starts.
int drawLegendEntry(cv::Mat& legend, int x, const char* name, const cv::Scalar& colour)
{
    cv::rectangle(legend, cv::Rect(x, 6, 10, 10), colour, cv::FILLED);
    cv::putText(legend, name, {x + 14, 16}, font, fontScale, titleText, 1, cv::LINE_AA);
    int baseline = 0;
    return x + 14 + cv::getTextSize(name, font, fontScale, 1, &baseline).width + 16;
}

void drawLegend(cv::Mat& legend, bool secondLook)
{
    int x = 6;
    for (const TargetOutcome outcome : {TargetOutcome::Matched, TargetOutcome::Discarded, TargetOutcome::Exhausted,
                                        TargetOutcome::NotAccepted, TargetOutcome::NeverSearched})
        x = drawLegendEntry(legend, x, outcomeName(outcome), outcomeColour(outcome));
    if (secondLook)
        drawLegendEntry(legend, x, "second look", secondLookColour);
}

} // namespace

TargetOutcome targetOutcome(const TargetFacts& target)
{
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
    const double scale = searchScale;
    TargetMarks marks{targetOutcome(target), {}, {}};
    if (marks.outcome == TargetOutcome::NeverSearched) {
        // The selection's window, still in full-resolution pixels.
        const cv::Rect& w = target.searchRect;
        marks.window = {w.x / scale, w.y / scale, w.width / scale, w.height / scale};
        return marks;
    }
    marks.window = target.searchRect;
    const cv::Point foundLoc = target.expectedLoc + target.offset;
    marks.found = {foundLoc.x / scale, foundLoc.y / scale, target.templateSize.width / scale,
                   target.templateSize.height / scale};
    return marks;
}

SecondLookMarks secondLookMarks(const PassFacts& pass)
{
    SecondLookMarks marks;
    const SecondLookFacts& look = pass.secondLook;
    if (!look.ran || pass.targets.empty())
        return marks;
    cv::Rect2d area;
    for (const TargetFacts& target : pass.targets) {
        const cv::Rect2d rect(cv::Point2d(target.expectedLoc), cv::Size2d(target.templateSize));
        area = area.empty() ? rect : (area | rect);
    }
    marks.area = placedRect(look, area, pass.searchScale);
    for (const TargetFacts& target : pass.targets) {
        if (!target.secondLook.found)
            continue;
        // The template turned and scaled as the placement, about the centre found.
        SecondLookFacts aboutCentre = look;
        aboutCentre.shift = cv::Point2d(target.secondLook.centre);
        const cv::Size2d size(target.templateSize);
        marks.found.push_back(placedRect(aboutCentre, cv::Rect2d(cv::Point2d(-size.width / 2, -size.height / 2), size),
                                         pass.searchScale));
    }
    return marks;
}

cv::Mat drawOverlay(const PassFacts& upright, const PassFacts& rotated, int maxPanelWidth)
{
    const cv::Mat left = drawPanel(upright, maxPanelWidth);
    const cv::Mat right = drawPanel(rotated, maxPanelWidth);
    const int rows = std::max(left.rows, right.rows);
    cv::Mat overlay(rows + legendHeight, left.cols + panelGap + right.cols, CV_8UC3, titleBackground);
    left.copyTo(overlay(cv::Rect(0, 0, left.cols, left.rows)));
    right.copyTo(overlay(cv::Rect(left.cols + panelGap, 0, right.cols, right.rows)));
    cv::Mat legend = overlay(cv::Rect(0, rows, overlay.cols, legendHeight));
    drawLegend(legend, upright.secondLook.ran || rotated.secondLook.ran);
    return overlay;
}
