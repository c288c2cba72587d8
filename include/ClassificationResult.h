#pragma once

// The host's own min and max macros, if any, stay out of what follows and
// are back at the end.
#pragma push_macro("min")
#pragma push_macro("max")
#undef min
#undef max

#include <PCBClassifierExport.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Caller data handed back unchanged in the result record.
struct ImageMetadata {
    std::string text;
    std::int32_t number0 = 0;
    std::int32_t number1 = 0;
};

// One candidate's values: per visible target, its score in the upright and
// in the 180-degree pass.
struct CandidateResult {
    std::string primaryId;
    std::string secondaryId;
    std::vector<float> originValues;
    std::vector<float> rotatedValues;
};

// The record that classify returns, serialised into a square 8-bit matrix.
struct ClassificationResult {
    // Values of `status`.
    enum Status : std::int32_t {
        InProgress = 0,       // only while a classify call is under way
        Classified = 1,       // classification ran for every data set
        EmptyImage = -1,      // the input image was empty, or under 2 pixels wide or high
        NoUsableDataSet = -3, // no data set, or one without its data object
    };

    std::int32_t kind = 0;
    std::int32_t status = InProgress;
    ImageMetadata metadata;
    std::vector<CandidateResult> candidates;
};

// A matrix that does not hold a whole record.
class PCBCLASSIFIER_EXPORT ResultDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How chooseVerdict decides. A value above acceptScore counts as a found
// target. A value of exactly 1.0 is what a target keeps when its window lay
// inside the image but the pass never searched it, so by default it counts as
// not found and stays out of the mean; trustExactOne counts it as found (for
// images where a perfect correlation is possible, such as a render of the
// reference itself).
struct VerdictRule {
    // The matcher's acceptance score: a search whose correlation is above it
    // found its target. The teacher picks targets by it too.
    static constexpr float matcherAcceptScore = 0.7f;

    float acceptScore = matcherAcceptScore;
    double minShare = 0.5;     // the best pass must find at least this share of its values
    double minMargin = 0.25;   // and a share at least this much above the runner-up's
    bool trustExactOne = false;
};

// One pass's values under the rule.
struct VerdictScore {
    double share = 0.0;  // found values / all values; 0 for an empty list
    double mean = 0.0;   // mean of the values taken as searched; 0 when none is
    int found = 0;       // the found targets: the values above acceptScore, and what the counting verdict adds
    int counted = 0;     // the targets counted: every value, and what the counting verdict adds; share = found / counted
};

struct CandidateVerdictScores {
    VerdictScore upright;
    VerdictScore rotated;
};

// The orientations a verdict tells apart: the board as it lies, the board
// turned by 180 degrees, and none named clearly.
enum class Orientation : std::int32_t { Upright, Rotated180, None };

// The orientation's name wherever one is shown or read: the verdict's
// orientation, the tools' outputs, Python and the C interface.
inline const char* orientationName(Orientation orientation)
{
    switch (orientation) {
    case Orientation::Upright:
        return "upright";
    case Orientation::Rotated180:
        return "rotated180";
    case Orientation::None:
        break;
    }
    return "none";
}

// The orientation of a pass: over the image turned by 180 degrees, or as it lies.
inline Orientation passOrientation(bool rotated)
{
    return rotated ? Orientation::Rotated180 : Orientation::Upright;
}

// The product and orientation a record names, if it names one clearly.
struct ClassificationVerdict {
    std::string primaryId, secondaryId;  // empty when orientation is "none"
    std::string orientation;             // orientationName of the orientation named
    double score = 0.0;                  // the best pass's share
    double margin = 0.0;                 // its share minus the runner-up's
    int candidate = -1;                  // index into result.candidates, -1 for "none"
    std::vector<CandidateVerdictScores> scores;  // per candidate, both passes
};

// Scores every candidate's two passes, ranks them by share and then by mean,
// and names the best one when its share reaches rule.minShare and stands
// rule.minMargin above the runner-up (the other passes, the same candidate's
// other orientation included). A record whose status is not 1 gives "none".
// score and margin are filled for "none" too, to show how near the best came.
// Throws std::invalid_argument when a rule parameter is not a number in its
// range: acceptScore in [-1, 1] (a correlation), minShare and minMargin in
// [0, 1] (shares).
PCBCLASSIFIER_EXPORT ClassificationVerdict chooseVerdict(const ClassificationResult& result,
                                                        const VerdictRule& rule = {});

// The orientation a verdict names, read from its orientation; None for a
// text that names no orientation.
inline Orientation orientationOf(const ClassificationVerdict& verdict)
{
    for (const Orientation orientation : {Orientation::Upright, Orientation::Rotated180})
        if (verdict.orientation == orientationName(orientation))
            return orientation;
    return Orientation::None;
}

// Reads a record back from the matrix classify returned. Throws
// ResultDecodeError when the matrix is not 8-bit single-channel square or its
// bytes do not hold a whole record.
PCBCLASSIFIER_EXPORT ClassificationResult decodeClassificationResult(const cv::Mat& record);

#pragma pop_macro("max")
#pragma pop_macro("min")
