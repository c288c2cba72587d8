#pragma once

#include <ClassificationResult.h>
#include <PCBOfflineDataRef.h>
#include <PCBTeaching.h>
#include <PassFacts.h>
#include <Tolerance.h>
#include <WeightsPolicy.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

// A candidate's search images, its buffers kept from call to call.
using CandidateImages = pcb::SearchImages;

// What a classifier and its copies share: the data set list, the
// per-candidate image buffers and the last result.
class PCBClassificationFlow {
public:
    bool setOfflineDataList(const std::vector<PCBOfflineDataRef>& offlineDataRefList);
    cv::Mat classify(const cv::Mat& image, const ImageMetadata& metadata, const PassObserver& observer = {},
                     WeightsPolicy weightsPolicy = WeightsPolicy::EveryCall, const Tolerance& tolerance = {});

    std::int32_t kind = 0;
    std::vector<PCBOfflineDataRef> dataSets;
    std::vector<CandidateImages> candidateImages;
    ClassificationResult result;
};
