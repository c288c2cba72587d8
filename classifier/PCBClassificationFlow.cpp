#include "PCBClassificationFlow.h"

#include "OffsetRegistrator.h"
#include "PCBClassifyOfflineDataAccessor.h"
#include "ReducedTemplates.h"
#include "ResultEncoding.h"
#include "SearchScale.h"
#include "SecondLook.h"
#include "StationConfig.h"
#include "Stretching.h"
#include "TargetMatcher.h"
#include "WorkPool.h"

#include <CarriedContext.h>
#include <ClassifyProbe.h>
#include <DiagnosticLogFile.h>
#include <HeldLog.h>
#include <ZelFilelog.h>

#include <omp.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The registrator's search uncertainty, in full-resolution pixels, the same in
// x and in y: the margin while nothing is matched yet, and what each pixel of
// distance from the reference origin adds to it.
constexpr float baseSearchMargin = 1024.0f;
constexpr float marginGrowthPerPixel = 0.05f;

std::string describeInput(const cv::Mat& image)
{
    return "input image: " + std::to_string(image.cols) + "x" + std::to_string(image.rows) + "x" +
           std::to_string(image.channels());
}

// The stretching weighs 8-bit colour channels; the colour weights, the
// conductor level and the grey scaling are all taught for 8-bit images, and
// deeper values would pass the histogram's 0..255 range unseen. A channel
// count the weights do not fit is cv::transform's own error in the stretching.
void checkImageType(const cv::Mat& image)
{
    if (image.depth() == CV_8U)
        return;
    cv::error(cv::Error::StsUnsupportedFormat,
              "input image: expected 8-bit with 3 or 4 channels (BGR or BGRA), got " + cv::typeToString(image.type()),
              "PCBClassificationFlow::classify", __FILE__, __LINE__);
}

// "%f" of a pass's score: six decimals.
std::string formatScore(float score)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(score));
    return text;
}

std::string describePass(const char* label, const MatchResult& pass)
{
    return std::string(label) + " state: " + std::to_string(pass.state) + ", score: " + formatScore(pass.score);
}

bool isPositiveFinite(float value)
{
    return std::isfinite(value) && value > 0.0f;
}

// The registrator divides by the station's pixel size: zero (also what a
// missing or one-element "pixelSize" leaves), a negative or a non-finite
// value would turn every prediction into nonsense or infinity.
cv::Point2f stationPixelSize(const PCBOfflineDataRef& dataSet)
{
    cv::Point2f pixelSize;
    {
        const PCBClassifyOfflineDataAccessor data(dataSet);
        data.check();
        pixelSize = readStationConfig(data->stationJson, data->calibrationJson).pixelSize;
    }
    if (!isPositiveFinite(pixelSize.x) || !isPositiveFinite(pixelSize.y))
        cv::error(cv::Error::StsBadArg,
                  "data set " + dataSet.primaryId + ": calibration: pixelSize: expected an array of 2 positive finite numbers",
                  "PCBClassificationFlow::classify", __FILE__, __LINE__);
    return pixelSize;
}

// Turned by 180 degrees band by band: each band of the upright image lands,
// turned, on the mirrored band of the other.
void turnBy180Degrees(const cv::Mat& upright, cv::Mat& rotated, const BandLoop& bands)
{
    const std::vector<cv::Range> rows = rowBands(upright);
    rotated.create(upright.size(), upright.type());
    bands(static_cast<int>(rows.size()), [&](int band) {
        cv::Mat rotatedBand = rotated.rowRange(upright.rows - rows[band].end, upright.rows - rows[band].start);
        cv::flip(upright.rowRange(rows[band]), rotatedBand, -1);
    });
}

// A candidate's colour weights for one call: as the stretching rescaled
// them, kept apart from the data set's until the policy lets them in.
using CallWeights = std::array<float, 4>;

// The candidate's bands go to the call's pool beside the other candidates'.
// Without `callWeights` the stretching rescales the data set's own weights;
// with them, a copy taken from the data set.
void stretchCandidate(const cv::Mat& halfImage, const PCBOfflineDataRef& dataSet, CandidateImages& images,
                      int candidate, WorkPool& pool, CallWeights* callWeights)
{
    const ProbePhase phase(ClassifyPhase::Stretching, candidate);
    const BandLoop bands = [&pool](int count, const std::function<void(int)>& body) { pool.forEach(count, body); };
    const Stretching stretching{Stretching::Params{}};
    int conductorGL = 0;
    {
        const PCBClassifyOfflineDataAccessor data(dataSet);
        data.check();
        if (callWeights)
            readWeights(*data, callWeights->data());
        else
            stretching.stretch(halfImage, *data, images.upright, conductorGL, bands);
    }
    if (callWeights)
        stretching.stretch(halfImage, callWeights->data(), images.upright, conductorGL, bands);
    turnBy180Degrees(images.upright, images.rotated, bands);
}

// Written under the lock, as the stretching writes them, without a check:
// the call's reads have logged an invalid data set already.
void storeWeights(const PCBOfflineDataRef& dataSet, const CallWeights& weights)
{
    const PCBClassifyOfflineDataAccessor data(dataSet);
    writeWeights(*data, weights.data());
}

// The candidate's templates as its searches reduce them. Read under the lock
// without a check: the passes' own reads log an invalid data set.
void reduceTemplates(const PCBOfflineDataRef& dataSet, ReducedTemplates& templates)
{
    const PCBClassifyOfflineDataAccessor data(dataSet);
    templates.add(data->classification, searchImageMatcher());
}

// One accessor per read rather than one per pass: each holds the lock for its
// read only, and on an invalid data set each logs its own line (six per candidate).
OffsetRegistrator makeRegistrator(const PCBOfflineDataRef& dataSet, const cv::Point2f& pixelSize)
{
    OffsetRegistratorSettings settings;
    {
        const PCBClassifyOfflineDataAccessor data(dataSet);
        data.check();
        settings.referencePixelSize = data->classification.referencePixelSize;
    }
    {
        const PCBClassifyOfflineDataAccessor data(dataSet);
        data.check();
        settings.referenceOrigin = data->referenceOrigin;
        settings.imageOrigin = data->imageOrigin;
    }
    settings.pixelSize = pixelSize;
    settings.baseMargin = {baseSearchMargin, baseSearchMargin};
    settings.marginGrowth = {marginGrowthPerPixel, marginGrowthPerPixel};
    return OffsetRegistrator(settings);
}

TargetFacts describeTarget(const TargetMatch& match)
{
    TargetFacts facts;
    facts.type = match.type;
    facts.state = match.state;
    facts.expectedLoc = match.expectedLoc;
    facts.searchRect = match.searchedInWindow ? rectAtFullResolution(match.searchRect, searchScale) : match.searchRect;
    facts.searchedInWindow = match.searchedInWindow;
    facts.offset = match.offset;
    facts.score = match.score;
    facts.attempts = match.attempts;
    facts.insideRatio = match.insideRatio;
    facts.templateSize = match.target->image.size();
    return facts;
}

// The tolerant second look of a finished pass, when it is on; it reads the
// final match list, so the data set must still be locked.
SecondLookResult secondLookOf(const std::vector<TargetMatch>& matchList, const MatchResult& result,
                              const cv::Mat& searchImage, double nominalScale, const TargetMatcher& matcher,
                              const Tolerance& tolerance, const SearchSupport& support, int pass)
{
    if (!tolerance.secondLook)
        return {};
    const ProbePhase phase(ClassifyPhase::SecondLook, pass);
    return takeSecondLook(matchList, result, searchImage, {matcher, tolerance, nominalScale, support});
}

// What the second look did with each target goes beside what the pass did.
void addSecondLook(const SecondLookResult& look, std::vector<TargetFacts>& targets)
{
    for (std::size_t i = 0; i < look.targets.size() && i < targets.size(); ++i)
        targets[i].secondLook = look.targets[i];
}

// What a pass hands to its observer besides its result.
struct PassSight {
    bool observed = false;
    std::vector<TargetFacts> targets;
    SecondLookFacts secondLook;
};

// One pass of a candidate's targets over one orientation, with fresh
// registrator and matcher, and its second look when the tolerance asks for
// it. When the pass is observed, the final match list is described in
// `sight` while the data set is still locked (the list points into it).
MatchResult matchPass(const PCBOfflineDataRef& dataSet, const cv::Point2f& pixelSize, const cv::Mat& searchImage,
                      MatchOutcome& outcome, int pass, const SearchSupport& support, const Tolerance& tolerance,
                      PassSight& sight)
{
    const ProbePhase phase(ClassifyPhase::Pass, pass);
    OffsetRegistrator registrator = makeRegistrator(dataSet, pixelSize);
    const TargetMatcher matcher = searchImageMatcher();
    std::vector<TargetMatch> finalMatchList;
    if (sight.observed || tolerance.secondLook)
        outcome.finalMatchList = &finalMatchList;
    const PCBClassifyOfflineDataAccessor data(dataSet);
    data.check();
    const MatchResult result = matcher.match(data->classification, searchImage, registrator, outcome, support);
    // Image pixels per reference pixel, as the pixel sizes give it.
    const double nominalScale = static_cast<double>(data->classification.referencePixelSize) / pixelSize.x;
    const SecondLookResult look =
        secondLookOf(finalMatchList, result, searchImage, nominalScale, matcher, tolerance, support, pass);
    sight.secondLook = look.facts;
    if (sight.observed) {
        std::transform(finalMatchList.begin(), finalMatchList.end(), std::back_inserter(sight.targets),
                       describeTarget);
        addSecondLook(look, sight.targets);
    }
    return result;
}

// Where the work of pass `pass` logs and whose timings it reports, on every
// thread that takes part in it: its lines go to its own held log.
CarriedContext passContext(HeldLog& log, int pass)
{
    return CarriedContext([&log, pass](const CarriedContext::Work& work) {
        const ScopedLogHold hold(log);
        const ScopedProbePass probePass(pass);
        work();
    });
}

// One match pass, run beside the others: what it hands back, its log lines
// held until the flow's order comes to them, and (with an observer) its facts.
struct PassWork {
    MatchOutcome outcome;
    MatchResult result;
    HeldLog log;
    std::exception_ptr error;
    PassSight sight;
};

// Runs `work` for every index on the pool and rethrows the error of the
// lowest index that failed, once all have run.
template <typename Work>
void runEach(WorkPool& pool, std::size_t count, const Work& work)
{
    std::vector<std::exception_ptr> errors(count);
    for (std::size_t i = 0; i < count; ++i)
        pool.post([&, i] {
            try {
                work(i);
            } catch (...) {
                errors[i] = std::current_exception();
            }
        });
    pool.runAll();
    for (const std::exception_ptr& error : errors)
        if (error)
            std::rethrow_exception(error);
}

bool recognised(const MatchResult& pass)
{
    return pass.state == PassFacts::Present;
}

// The candidate whose passes ran, and who watches them.
struct CandidateWork {
    std::size_t index;
    const PCBOfflineDataRef& dataSet;
    const CandidateImages& images;
    const PassObserver& observer;
};

// The pass's held lines go to the log; then its error, if it failed, ends
// the call as it would have at this point of the sequence; else the observer
// sees the pass, on the calling thread.
void finishPass(const CandidateWork& work, bool rotated, PassWork& pass)
{
    pass.log.release();
    if (pass.error)
        std::rethrow_exception(pass.error);
    if (!work.observer)
        return;
    PassFacts facts;
    facts.candidate = work.index;
    facts.primaryId = work.dataSet.primaryId;
    facts.secondaryId = work.dataSet.secondaryId;
    facts.rotated = rotated;
    facts.state = pass.result.state;
    facts.score = pass.result.score;
    facts.searchImage = rotated ? work.images.rotated : work.images.upright;
    facts.searchScale = searchScale;
    facts.targets = std::move(pass.sight.targets);
    facts.secondLook = pass.sight.secondLook;
    work.observer(facts);
}

// Both passes of one candidate, in the flow's order; their states and scores
// go to the log only.
void recordCandidate(const CandidateWork& work, PassWork& upright, PassWork& rotated, CandidateResult& candidate)
{
    const PCBOfflineDataRef& dataSet = work.dataSet;
    candidate.primaryId = dataSet.primaryId;
    candidate.secondaryId = dataSet.secondaryId;
    ZelFilelog::put(diagnosticLogFile, "classify", "start classify " + dataSet.primaryId + "/" + dataSet.secondaryId);
    finishPass(work, false, upright);
    finishPass(work, true, rotated);

    candidate.originValues = upright.outcome.values;
    candidate.rotatedValues = rotated.outcome.values;
    ZelFilelog::put(diagnosticLogFile, "classify", describePass("origin", upright.result));
    ZelFilelog::put(diagnosticLogFile, "classify", describePass("rotate 180", rotated.result));
}

} // namespace

bool PCBClassificationFlow::setOfflineDataList(const std::vector<PCBOfflineDataRef>& offlineDataRefList)
{
    if (offlineDataRefList.empty())
        return false;
    kind = offlineDataRefList.front().kind;
    const bool mixedKinds = std::any_of(offlineDataRefList.begin(), offlineDataRefList.end(),
                                        [this](const PCBOfflineDataRef& handle) { return handle.kind != kind; });
    if (mixedKinds)
        return false;
    dataSets.clear();
    for (std::size_t i = 0; i < offlineDataRefList.size(); ++i) {
        if (offlineDataRefList[i].dataObject)
            dataSets.push_back(offlineDataRefList[i]);
        else
            ZelFilelog::put(diagnosticLogFile, "setOfflineDataList",
                            "offlineDataRefList[" + std::to_string(i) + "] is invalid.");
    }
    return !dataSets.empty();
}

cv::Mat PCBClassificationFlow::classify(const cv::Mat& image, const ImageMetadata& metadata,
                                        const PassObserver& observer, WeightsPolicy weightsPolicy,
                                        const Tolerance& tolerance)
{
    ZelFilelog::put("classify", describeInput(image));

    result = ClassificationResult{};
    result.kind = kind;
    result.status = ClassificationResult::InProgress;
    result.metadata = metadata;

    // A later finding overwrites an earlier one. An image too narrow or too
    // low to reduce to a search image holds no board either.
    if (!hasSearchImage(image))
        result.status = ClassificationResult::EmptyImage;
    if (dataSets.empty())
        result.status = ClassificationResult::NoUsableDataSet;
    if (std::any_of(dataSets.begin(), dataSets.end(), [](const PCBOfflineDataRef& h) { return !h.dataObject; }))
        result.status = ClassificationResult::NoUsableDataSet;
    if (result.status != ClassificationResult::InProgress)
        return encodeClassificationResult(result);

    checkImageType(image);
    const cv::Point2f pixelSize = stationPixelSize(dataSets.front());

    cv::Mat halfImage;
    {
        const ProbePhase phase(ClassifyPhase::Halving, -1);
        halfImage = makeSearchImage(image);
    }

    // One pool for the whole call: the stretching, then every pass with its
    // searches, on OpenMP's thread count.
    WorkPool pool(omp_get_max_threads());
    const std::size_t count = dataSets.size();
    candidateImages.resize(count);
    std::vector<ReducedTemplates> templates(count);
    const bool everyCall = weightsPolicy == WeightsPolicy::EveryCall;
    std::vector<CallWeights> callWeights(everyCall ? 0 : count);
    runEach(pool, count, [&](std::size_t i) {
        stretchCandidate(halfImage, dataSets[i], candidateImages[i], static_cast<int>(i), pool,
                         everyCall ? nullptr : &callWeights[i]);
        reduceTemplates(dataSets[i], templates[i]);
    });
    ZelFilelog::put("classify", "image stretched");

    // The passes are independent: each has its own registrator, matcher and
    // match list, and only reads the images and templates. Pass 2i searches
    // candidate i upright, pass 2i + 1 turned.
    std::vector<PassWork> passes(2 * count);
    runEach(pool, passes.size(), [&](std::size_t k) {
        const std::size_t i = k / 2;
        const cv::Mat& searchImage = k % 2 == 0 ? candidateImages[i].upright : candidateImages[i].rotated;
        PassWork& pass = passes[k];
        pass.sight.observed = static_cast<bool>(observer);
        passContext(pass.log, static_cast<int>(k)).run([&] {
            // Kept for the flow's order: a failed pass ends the call where the
            // sequence would have reached it.
            try {
                pass.result = matchPass(dataSets[i], pixelSize, searchImage, pass.outcome, static_cast<int>(k),
                                        {&pool, &templates[i]}, tolerance, pass.sight);
            } catch (...) {
                pass.error = std::current_exception();
            }
        });
    });

    result.candidates.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        recordCandidate({i, dataSets[i], candidateImages[i], observer}, passes[2 * i], passes[2 * i + 1],
                        result.candidates[i]);
    if (weightsPolicy == WeightsPolicy::WhenRecognised)
        for (std::size_t i = 0; i < count; ++i)
            if (recognised(passes[2 * i].result) || recognised(passes[2 * i + 1].result))
                storeWeights(dataSets[i], callWeights[i]);

    result.status = ClassificationResult::Classified;
    const ProbePhase phase(ClassifyPhase::Encoding, -1);
    return encodeClassificationResult(result);
}
