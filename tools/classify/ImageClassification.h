#pragma once

// One image of a run classified: the board as read, handed to a classifier
// over the run's data sets, and what became of it, which the run's outputs
// write. pcb-classify's jobs and the Python module's archive runs share it,
// so that an image gives the same line whichever classified it.

#include "BoardReading.h"
#include "ClassifyCommandLine.h"
#include "ImageList.h"
#include "PassRecorder.h"

#include <ClassificationResult.h>
#include <PCBOfflineDataRef.h>
#include <PCBProductNumberClassifier.h>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include <string>
#include <utility>
#include <vector>

// What became of one image.
struct ImageOutcome {
    cv::Mat board;
    std::string action; // "cannot read image", "cannot classify image", ...; empty when classified
    std::string reason;
    ClassificationResult result;
    ClassificationVerdict verdict;
    const char* verdictForm = "record"; // as jsonRecord's
    std::vector<DrawnCandidate> drawn; // each candidate's passes, for its overlay
    std::vector<nlohmann::ordered_json> details; // one per pass, in flow order

    // A record came back; its status may still say that the image was not classified.
    bool classified() const { return action.empty(); }
    // Classified, and the record's status says so: anything else counts as failed.
    bool succeeded() const { return classified() && result.status == ClassificationResult::Classified; }
    // "cannot read image: no such file", "cannot classify image: status -3 (no
    // usable reference data)"; empty when it succeeded.
    std::string error() const;
    // The same with the image's path: "cannot read image 'a.png': no such file".
    std::string failureLine(const std::string& image) const;

private:
    // The action and the reason of a failure; empty when it succeeded.
    std::pair<std::string, std::string> failure() const;
};

// Why a record counts as failed, as ImageOutcome::error says it: "cannot
// classify image: status -3 (no usable reference data)"; empty for status 1.
std::string recordError(const ClassificationResult& result);

// The image's JSON line: its record and verdict, or its error.
nlohmann::ordered_json jsonOutcome(const std::string& image, const ImageOutcome& outcome);

// A classifier over the run's data sets, set up as the options say (weights
// policy, tolerant look), and what it collects of each image's passes.
class ImageClassifier {
public:
    // `dataSets` and `options` must outlive it. overlayWidth: as PassRecorder's.
    ImageClassifier(const std::vector<PCBOfflineDataRef>& dataSets, const ClassifyOptions& options, int overlayWidth);

    ImageClassifier(const ImageClassifier&) = delete;
    ImageClassifier& operator=(const ImageClassifier&) = delete;

    ImageOutcome classify(const ImageArgument& input, LoadedBoard image);

private:
    // The passes of the image being classified, for the counting verdict of
    // a tolerant run.
    class SeenPasses {
    public:
        explicit SeenPasses(bool wanted) : wanted(wanted) {}

        void startImage() { passes.clear(); }
        void observe(const PassFacts& pass);
        // The counting verdict when the run is tolerant, else the record's.
        ClassificationVerdict verdict(const ClassificationResult& result) const;
        const char* form() const { return wanted ? "counting" : "record"; }

    private:
        const bool wanted;
        std::vector<PassFacts> passes;
    };

    const ClassifyOptions& options;
    PCBProductNumberClassifier classifier;
    PassRecorder recorder;
    SeenPasses seen;
};
