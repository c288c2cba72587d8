#pragma once

#include <ClassificationResult.h>
#include <PCBOfflineDataRef.h>
#include <PassFacts.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

class OffsetRegistrator;
class ReducedTemplates;
class WorkPool;

// A target's type and match state are the values its facts report; the
// matcher names them without the qualification.
using TargetType = TargetFacts::Type;
using MatchState = TargetFacts::State;
constexpr TargetType Strip = TargetFacts::Strip;
constexpr TargetType Pattern = TargetFacts::Pattern;
constexpr TargetType SecondaryPattern = TargetFacts::SecondaryPattern;
constexpr MatchState Pending = TargetFacts::Pending;
constexpr MatchState Exhausted = TargetFacts::Exhausted;
constexpr MatchState Discarded = TargetFacts::Discarded;
constexpr MatchState Matched = TargetFacts::Matched;

// The match state of one target during one driver call.
struct TargetMatch {
    const pcb::Target* target = nullptr;
    std::int32_t type = Pattern;
    std::int32_t state = Pending;
    cv::Point expectedLoc;
    cv::Point offset;
    double score = 1.0;
    cv::Rect searchRect;  // the selection's window at full resolution, until a search narrows it in the search image
    bool searchedInWindow = false;  // searchRect is the window a search correlated in, in search-image pixels
    double uniqueRatio = 1.0;
    double insideRatio = 1.0;
    std::int32_t attempts = 0;
};

// What a match pass hands back besides its state and score.
struct MatchOutcome {
    std::vector<float> values;
    // When set, the driver leaves the pass's final match list here (for an
    // observer of the pass); otherwise the list ends with the call.
    std::vector<TargetMatch>* finalMatchList = nullptr;
};

// A pass's state is one of PassFacts::State.
struct MatchResult {
    std::int32_t state = PassFacts::Present;
    float score = 0.0f;
};

// Accessors of a match's target; an unsupported type logs and yields an
// empty value.
cv::Mat getTargetImg(const TargetMatch& match);
cv::Point2f getTargetLoc(const TargetMatch& match);
cv::Size getTargetUniqueSize(const TargetMatch& match);

// A match for `target` with the initial values of a new match list entry.
TargetMatch makeTargetMatch(const pcb::Target& target, TargetType type);

// What the searches of a pass may share with the other passes of one classify
// call. Neither changes what a search finds.
struct SearchSupport {
    WorkPool* pool = nullptr;                    // none: each round of searches is one OpenMP loop
    const ReducedTemplates* templates = nullptr; // none: each search reduces its template
};

class TargetMatcher {
public:
    float acceptScore = VerdictRule::matcherAcceptScore;
    float weakScore = 0.55f;
    std::int32_t tightMargin = 200;
    float maxDeviation = 50.0f;
    std::int32_t windowPadding = 8;
    std::int32_t scale = 1;
    std::vector<std::int32_t> levels{4, 1};
    std::int32_t maxAttempts = 3;

    // The matching driver: one pass of the block's targets over the image.
    MatchResult match(const PCBClassificationBlock& classificationBlock, const cv::Mat& searchImage,
                      OffsetRegistrator& registrator, MatchOutcome& outcome, const SearchSupport& support = {}) const;

    MatchResult matchOnce(std::vector<TargetMatch>& matchList, const cv::Mat& searchImage,
                          OffsetRegistrator& registrator, MatchOutcome& outcome,
                          const SearchSupport& support = {}) const;

    // Indices of pending targets to search next, in search order; sets their
    // search windows and ratios.
    std::vector<std::int32_t> selectTargets(std::vector<TargetMatch>& matchList, OffsetRegistrator& registrator,
                                            const cv::Rect& imageBounds) const;

    // Takes matched targets that contradict one fit of all matches out of the result.
    void discardTargets(std::vector<TargetMatch>& matchList) const;
};

// The matcher as the flow sets it up for its search images: the defaults, with
// one pattern level at the search image's own resolution.
TargetMatcher searchImageMatcher();

// Searches every listed match in parallel and records where it fits best.
void searchTargets(const std::vector<std::int32_t>& indices, std::vector<TargetMatch>& matchList,
                   const cv::Mat& searchImage, const TargetMatcher& matcher, const SearchSupport& support = {});

void searchStrip(const cv::Mat& searchImage, TargetMatch& match, cv::Point& point, double& score,
                 cv::Mat& response, int scale, const ReducedTemplates* templates = nullptr);

void searchPattern(const cv::Mat& searchImage, TargetMatch& match, cv::Point& point, double& score,
                   cv::Mat& response, int scale, const std::vector<std::int32_t>& levels,
                   const ReducedTemplates* templates = nullptr);
