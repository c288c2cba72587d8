#pragma once

#include <ClassificationResult.h>
#include <PCBOfflineDataRef.h>
#include <PassFacts.h>
#include <Tolerance.h>
#include <WeightsPolicy.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

struct CandidateImages {
    cv::Mat upright;
    cv::Mat rotated;
};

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
