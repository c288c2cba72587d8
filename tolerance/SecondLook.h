#pragma once

#include "TargetMatcher.h"

#include <PassFacts.h>
#include <Tolerance.h>

#include <opencv2/core.hpp>

#include <vector>

// What the second look of one pass needs besides its match list and image.
struct SecondLookSetup {
    const TargetMatcher& matcher;  // the pass's: acceptance score and search scale
    const Tolerance& tolerance;
    double nominalScale;           // image pixels per reference pixel as the pixel sizes give it
    SearchSupport support;
};

struct SecondLookResult {
    SecondLookFacts facts;
    std::vector<SecondLookTarget> targets;  // per match-list entry; empty when no second look ran
};

// The tolerant second look of a finished pass (see Tolerance): nothing when
// the pass ended Present or matched fewer than two targets. Otherwise it fits
// the placement to the matched targets and, when the fit is in bounds,
// searches every other target whose template lies in the image at that
// placement, in the image warped back into the reference frame. Writes one
// log line, tag "secondLook", when it looks.
SecondLookResult takeSecondLook(const std::vector<TargetMatch>& matchList, const MatchResult& passResult,
                                const cv::Mat& searchImage, const SecondLookSetup& setup);
