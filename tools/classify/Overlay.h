#pragma once

// Pictures of a candidate's two passes: every target's last search window and
// where its last search put the template, coloured by how the target ended.

#include <ClassificationResult.h>
#include <PCBProductNumberClassifier.h>

#include <opencv2/core.hpp>

#include <cstddef>
#include <string>
#include <vector>

// How a target ended its pass.
enum class TargetOutcome { Matched, Discarded, Exhausted, NeverSearched, NotAccepted };

TargetOutcome targetOutcome(const TargetFacts& target);
const char* outcomeName(TargetOutcome outcome);

// A target's marks in search-image pixels.
struct TargetMarks {
    TargetOutcome outcome;
    cv::Rect2d window;  // the last search window (the selected one when never searched)
    cv::Rect2d found;   // the template where the last search put it; empty when never searched
};

TargetMarks targetMarks(const TargetFacts& target, int searchScale);

// The tolerant second look's marks in search-image pixels: the reference
// area the targets span, placed as the look fitted it, and each target it
// found, turned and scaled with the placement. Empty when no look ran.
struct SecondLookMarks {
    std::vector<cv::Point2d> area;                 // four corners
    std::vector<std::vector<cv::Point2d>> found;   // four corners each, in match-list order
};

SecondLookMarks secondLookMarks(const PassFacts& pass);

// The image averaged down to `width` pixels wide (kept as it is when not
// wider): halved while it is at least four times as wide, since OpenCV's
// area averaging of exact halves is many times faster than of other factors.
cv::Mat reducedToWidth(const cv::Mat& image, int width);

// One pass drawn while its search image is at hand (during the classify
// call): the image reduced to at most maxPanelWidth pixels wide, every
// target's marks and the second look's; the targets the record holds (their
// window inside the frame) drawn solid, those it leaves out dotted. The
// picture is the panel's own, shared with nothing of the call.
struct PassPanel {
    std::string name;       // "#0 PCB-4711/A, upright"
    std::string secondLook; // the second look's line; empty when none ran
    cv::Mat picture;
};

PassPanel drawPassPanel(const PassFacts& pass, int maxPanelWidth = 640);

// Upright on the left, turned on the right, under a title with the verdict
// and the rule of its form (as jsonRecord's), each panel titled with the
// targets its pass counted and found; `verdict` is null when the
// classification failed.
cv::Mat drawOverlay(const PassPanel& upright, const PassPanel& rotated, std::size_t candidate,
                    const ClassificationVerdict* verdict, const std::string& form);
