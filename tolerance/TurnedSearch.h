#pragma once

#include "Placement.h"
#include "SecondLook.h"

#include <vector>

// Places the board of a pass that matched fewer than two targets from one
// target (see Tolerance::startFromOneTarget): the pass's best-scoring
// targets, each searched about its first-search peak over a grid of turns
// and scales, and the best of those searches, when it passes the acceptance
// score, places the board turned and scaled so about that find. `anchor` is
// the target's match-list index. False when no search passes.
bool placeFromOneTarget(const std::vector<TargetMatch>& matchList, const cv::Mat& searchImage,
                        const SecondLookSetup& setup, Placement& placement, int& anchor);
