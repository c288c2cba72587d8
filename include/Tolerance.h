#pragma once

// The host's own min and max macros, if any, stay out of what follows and
// are back at the end.
#pragma push_macro("min")
#pragma push_macro("max")
#undef min
#undef max

// Opt-in help for boards that lie turned or scaled beyond the described
// search's reach. With secondLook on, every pass that matched at least two
// targets but did not end Present fits the board's placement (turn, scale,
// shift) to its matched targets and searches its other targets again in the
// image warped back into the reference frame, in windows of
// windowMargin full-resolution pixels around their places. The record is the
// same with it on or off; what it finds reaches the pass observer
// (PassFacts::secondLook) and the log (tag "secondLook").
struct Tolerance {
    bool secondLook = false;
    double maxTurnDegrees = 15.0;  // a fit turned further is no placement of the board
    double maxScaleChange = 0.1;   // nor one scaled by more than this share
    int windowMargin = 40;
};

#pragma pop_macro("max")
#pragma pop_macro("min")
