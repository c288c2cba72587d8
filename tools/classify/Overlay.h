#pragma once

// Pictures of a candidate's two passes: every target's last search window and
// where its last search put the template, coloured by how the target ended.

#include <PCBProductNumberClassifier.h>

#include <opencv2/core.hpp>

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

// Upright on the left, turned on the right, each reduced to at most
// maxPanelWidth pixels wide, a title line over each.
cv::Mat drawOverlay(const PassFacts& upright, const PassFacts& rotated, int maxPanelWidth = 640);
