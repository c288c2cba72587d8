#include "ImageClassification.h"

#include "JsonLines.h"
#include "LibraryOutput.h"

#include <exception>
#include <utility>

ImageOutcome classifyBoard(PCBProductNumberClassifier& classifier, LoadedBoard image, const ImageMetadata& metadata,
                           std::optional<bool> captureQuiet)
{
    ImageOutcome outcome;
    if (!image.action.empty()) {
        outcome.action = std::move(image.action);
        outcome.reason = std::move(image.reason);
        return outcome;
    }
    outcome.board = std::move(image.board);
    try {
        std::optional<LibraryOutputCapture> capture;
        if (captureQuiet)
            capture.emplace(*captureQuiet);
        outcome.result = decodeClassificationResult(classifier.classify(outcome.board, metadata));
    } catch (const std::exception& e) {
        outcome.action = "cannot classify image";
        outcome.reason = oneLine(e.what());
        return outcome;
    }
    outcome.classified = true;
    outcome.verdict = chooseVerdict(outcome.result);
    return outcome;
}

nlohmann::ordered_json outcomeJson(const std::string& image, const ImageOutcome& outcome)
{
    return outcome.classified ? jsonRecord(image, outcome.result, outcome.verdict, "record")
                              : jsonError(image, outcome.error());
}
