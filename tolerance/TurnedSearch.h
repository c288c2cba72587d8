#pragma once

#include "Placement.h"
#include "SecondLookSetup.h"

#include <vector>

// A placement of the board from one target.
struct AnchoredPlacement {
    Placement placement;
    int anchor;    // the target's match-list index
    double score;  // of its turned search
};

// Placements of the board of a pass that matched fewer than two targets,
// each from one target (see Tolerance::startFromOneTarget): the pass's
// best-scoring targets, each searched about its first-search peak over a grid
// of turns and scales, and per target the best of those searches, turned and
// scaled so about that find. A weak score places the board (the look's
// finds then say whether the board lies there); a score no better leaves
// the target out. Best first.
std::vector<AnchoredPlacement> placementsFromOneTarget(const std::vector<TargetMatch>& matchList,
                                                       const cv::Mat& searchImage, const SecondLookSetup& setup);
