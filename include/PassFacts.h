#pragma once

// The host's own min and max macros, if any, stay out of what follows and
// are back at the end.
#pragma push_macro("min")
#pragma push_macro("max")
#undef min
#undef max

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What the tolerant second look did with one target (see Tolerance).
struct SecondLookTarget {
    bool searched = false;  // not matched by the pass, and its template lies in the image at the fitted placement
    bool found = false;     // its score passed the matcher's acceptance score
    double score = 0.0;
    cv::Point2f centre;     // where the template's centre was found: full-resolution pixels of the searched image
};

// One target of a pass's match list as the pass left it.
struct TargetFacts {
    enum Type : std::int32_t { Strip = 0, Pattern = 1, SecondaryPattern = 2 };
    enum State : std::int32_t {
        Pending = 0,    // never searched (attempts 0) or not yet accepted
        Exhausted = 3,  // searched as often as allowed without a match
        Discarded = 4,  // matched, but its place contradicts the other matches
        Matched = 5,
    };

    std::int32_t type = Pattern;
    std::int32_t state = Pending;
    cv::Point expectedLoc;   // top-left corner in full-resolution reference pixels
    cv::Rect searchRect;     // the last window, full-resolution pixels: the one searched, else the selection's
    bool searchedInWindow = false;  // a search ran in searchRect (false: the selection's window, not searched since)
    cv::Point offset;        // found top-left minus expectedLoc, full resolution
    double score = 1.0;      // of the last search; 1.0 when never searched
    std::int32_t attempts = 0;
    double insideRatio = 1.0;
    cv::Size templateSize;   // full resolution
    SecondLookTarget secondLook;
};

// The placement the tolerant second look fitted to a pass's matched targets:
// a reference point p (full-resolution reference pixels) lies at
// scale * R(turnDegrees) * p + shift in the searched image (full-resolution
// pixels, y down, so a positive turn is clockwise on screen).
struct SecondLookFacts {
    bool ran = false;          // the pass did not end Present, and a placement was fitted (or placed from one target) in bounds
    int fittedFrom = 0;        // targets the placement rests on: matched ones (or the anchor), refitted with the finds
    int anchor = -1;           // match-list index of the target whose turned search placed the board; -1 when fitted
    double turnDegrees = 0.0;
    double scale = 1.0;        // image pixels per reference pixel
    cv::Point2d shift;         // where the reference origin lies
    // The same placement as the matrix that maps (x, y, 1) of a reference
    // point onto its place in the searched image.
    cv::Matx23d toImage = cv::Matx23d::eye();
    int searched = 0;          // targets searched again
    int found = 0;             // of them found
};

// What one pass of one candidate over one orientation did.
struct PassFacts {
    std::size_t candidate = 0;
    std::string primaryId, secondaryId;
    // The pass result, as the log's state lines give it.
    enum State : std::int32_t {
        Present = 1,         // half or more of the visible targets found, or some found while none is visible
        TooFewFound = -2,    // fewer than half of the visible targets found
        NothingToJudge = 2,  // no pattern target visible and none found
        NoTargets = -1,      // the product has no targets: no pass ran
    };

    bool rotated = false;      // false upright, true turned by 180 degrees
    std::int32_t state = Present;
    float score = 0.0f;
    cv::Mat searchImage;       // the stretched half-size image searched; shared, read only, valid during the call
    std::int32_t searchScale = 2;  // full-resolution pixels per search-image pixel
    std::vector<TargetFacts> targets;  // in match-list order
    SecondLookFacts secondLook;        // left as it is unless the tolerant second look is on
};

using PassObserver = std::function<void(const PassFacts&)>;

#pragma pop_macro("max")
#pragma pop_macro("min")
