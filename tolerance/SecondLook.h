#pragma once

#include "SecondLookSetup.h"

#include <PassFacts.h>

#include <opencv2/core.hpp>

#include <vector>

struct SecondLookResult {
    SecondLookFacts facts;
    std::vector<SecondLookTarget> targets;  // per match-list entry; empty when no second look ran
};

// The tolerant second look of a finished pass (see Tolerance): nothing when
// the pass ended Present, or matched fewer than two targets and the
// tolerance does not start from one. Otherwise it fits the placement to the
// matched targets (or places the board from one target's turned search) and,
// when the placement is in bounds, searches every other target whose
// template lies in the image at that placement, in the image warped back
// into the reference frame. Writes one log line, tag "secondLook", when it
// looks.
SecondLookResult takeSecondLook(const std::vector<TargetMatch>& matchList, const MatchResult& passResult,
                                const cv::Mat& searchImage, const SecondLookSetup& setup);
