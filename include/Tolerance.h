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
//
// With startFromOneTarget on as well, a pass that matched fewer than two
// targets (and did not end Present) places the board from one target: its
// anchorTargets targets with the best first-search scores (a matched one
// first) are searched again about their peaks over turns of up to
// turnedSearchDegrees either way and scales of up to turnedSearchScaleChange,
// and the best turn, scale and place above the matcher's weak score give the
// placement the look starts from.
//
// setTolerance refuses, with std::invalid_argument, a turn beyond [0, 180]
// degrees, a scale change beyond [0, 0.5] or a value that is not a number.
struct Tolerance {
    bool secondLook = false;
    double maxTurnDegrees = 15.0;  // a fit turned further is no placement of the board
    double maxScaleChange = 0.1;   // nor one scaled by more than this share
    int windowMargin = 40;
    bool startFromOneTarget = false;
    double turnedSearchDegrees = 6.0;
    double turnedSearchScaleChange = 0.03;
    int anchorTargets = 3;

    // The look as pcb-classify --tolerant, the Python module's tolerant=True
    // and the C interface turn it on: the second look, started from one
    // target where a pass matched fewer than two.
    static Tolerance tolerantLook()
    {
        Tolerance tolerance;
        tolerance.secondLook = true;
        tolerance.startFromOneTarget = true;
        return tolerance;
    }
};

#pragma pop_macro("max")
#pragma pop_macro("min")
