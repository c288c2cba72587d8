#pragma once

// One image of a run classified: the board as read, handed to the
// classifier, and what became of it, which the run's outputs write.

#include "BoardReading.h"

#include <ClassificationResult.h>
#include <PCBProductNumberClassifier.h>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include <optional>
#include <string>

struct ImageOutcome {
    bool classified = false;
    cv::Mat board;
    ClassificationResult result;
    ClassificationVerdict verdict;
    std::string action; // "cannot read directory", "cannot read image" or "cannot classify image"; empty when classified
    std::string reason;

    // "cannot read image: no such file"; empty when classified.
    std::string error() const { return action.empty() ? "" : action + ": " + reason; }
};

// Classifies a board as read, with the default verdict rule. With
// `captureQuiet`, the library's progress lines are diverted while it
// classifies (LibraryOutputCapture, dropped when true); without, they stay on
// standard output (where several threads classify, none may divert it).
ImageOutcome classifyBoard(PCBProductNumberClassifier& classifier, LoadedBoard image, const ImageMetadata& metadata,
                           std::optional<bool> captureQuiet);

// The image's JSON line: its record and verdict (the record's form, chooseVerdict), or its
// error.
nlohmann::ordered_json outcomeJson(const std::string& image, const ImageOutcome& outcome);
