/*
 * Turns one loaded board into an ImageOutcome and words its failures. During the classifier's call
 * the pass observer feeds the recorder and the seen passes, which classify() prepares before the
 * call and reads after it. Both belong to the ImageClassifier, so one object takes one image at a
 * time. The error texts and the JSON line are then derived from the outcome.
 */
#include "ImageClassification.h"

#include "JsonLines.h"
#include "LibraryOutput.h"
#include "ResultTable.h"

#include <CountingVerdict.h>

#include <exception>
#include <utility>

namespace {

const char* const cannotClassify = "cannot classify image";

} // namespace

std::string recordError(const ClassificationResult& result)
{
    if (result.status == ClassificationResult::Classified)
        return "";
    return std::string(cannotClassify) + ": " + statusLine(result.status);
}

std::pair<std::string, std::string> ImageOutcome::failure() const
{
    // The action is asked first: without a record, result holds only its defaults and its status
    // means nothing.
    if (!classified())
        return {action, reason};
    if (!succeeded())
        return {cannotClassify, statusLine(result.status)};
    return {};
}

std::string ImageOutcome::error() const
{
    const auto [what, why] = failure();
    return what.empty() ? "" : what + ": " + why;
}

std::string ImageOutcome::failureLine(const std::string& image) const
{
    const auto [what, why] = failure();
    return what.empty() ? "" : what + " '" + image + "': " + why;
}

nlohmann::ordered_json jsonOutcome(const std::string& image, const ImageOutcome& outcome)
{
    // A record with a failing status still goes out as a record; the error line is for images
    // without one.
    if (!outcome.classified())
        return jsonError(image, outcome.error());
    return jsonRecord(image, outcome.result, outcome.verdict, outcome.verdictForm);
}

void ImageClassifier::SeenPasses::observe(const PassFacts& pass)
{
    if (!wanted)
        return;
    passes.push_back(pass);
    passes.back().searchImage = cv::Mat(); // valid only during the call, and no verdict reads it
}

ClassificationVerdict ImageClassifier::SeenPasses::verdict(const ClassificationResult& result) const
{
    return wanted ? chooseCountingVerdict(result, passes) : chooseVerdict(result);
}

ImageClassifier::ImageClassifier(const std::vector<PCBOfflineDataRef>& dataSets, const ClassifyOptions& options,
                                 int overlayWidth)
    : options(options), classifier(dataSets), recorder(overlayWidth, options.detailsPath.has_value()),
      seen(options.tolerant)
{
    classifier.setWeightsPolicy(options.weights);
    if (options.tolerant)
        classifier.setTolerance(Tolerance::tolerantLook());
    // The observer captures this, so the object must stay where it is. It is set only when an
    // output or the counting verdict needs the passes.
    if (options.watchesPasses() || options.tolerant)
        classifier.setPassObserver([this](const PassFacts& pass) {
            recorder.observe(pass);
            seen.observe(pass);
        });
}

ImageOutcome ImageClassifier::classify(const ImageArgument& input, LoadedBoard image)
{
    ImageOutcome outcome;
    // A board that could not be read never reaches the classifier; its outcome keeps the reader's
    // action and reason.
    if (!image.action.empty()) {
        outcome.action = std::move(image.action);
        outcome.reason = std::move(image.reason);
        return outcome;
    }
    outcome.board = std::move(image.board);
    recorder.startImage(input.path, input.name);
    seen.startImage();
    // Decoding stands inside the try too, so a failure there is told like one of the classifier
    // itself.
    try {
        outcome.result = decodeClassificationResult(classifier.classify(outcome.board, options.metadata));
    } catch (const std::exception& e) {
        outcome.action = cannotClassify;
        outcome.reason = oneLine(e.what());
    }
    // Without a record there is nothing to judge, and the verdict and its form keep their
    // defaults.
    if (outcome.classified()) {
        outcome.verdict = seen.verdict(outcome.result);
        outcome.verdictForm = seen.form();
    }
    // The passes before a failure are shown too.
    outcome.drawn = std::move(recorder.drawn);
    outcome.details = std::move(recorder.details);
    return outcome;
}
