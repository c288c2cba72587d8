#pragma once

// What the C interface's opaque handles hold: the C++ objects, and what a
// host reads back kept alive beside them.

#include <BoardImageFile.h>
#include <ClassificationResult.h>
#include <PCBOfflineDataRef.h>
#include <PCBProductNumberClassifier.h>
#include <PassFacts.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <mutex>
#include <vector>

struct pcb_dataset {
    PCBOfflineDataRef data;
};

// The C++ classify calls of one classifier must not overlap; the C classifier
// may be called from several threads at once, so its calls take turns.
struct pcb_classifier {
    explicit pcb_classifier(const std::vector<PCBOfflineDataRef>& dataSets) : classifier(dataSets) {}

    std::mutex turn;
    PCBProductNumberClassifier classifier;
    std::uint64_t maxFilePixels = defaultMaxBoardPixels;
    std::vector<PassFacts> passes; // the call under way's, while it holds the turn
};

struct pcb_result {
    cv::Mat record;
    ClassificationResult decoded;
    std::vector<PassFacts> passes;
};
