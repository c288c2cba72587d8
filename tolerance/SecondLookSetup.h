#pragma once

#include "TargetMatcher.h"

#include <Tolerance.h>

// What the second look of one pass needs besides its match list and image.
struct SecondLookSetup {
    const TargetMatcher& matcher;  // the pass's: acceptance score and search scale
    const Tolerance& tolerance;
    double nominalScale;           // image pixels per reference pixel as the pixel sizes give it
    SearchSupport support;
};
