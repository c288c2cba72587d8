#pragma once

// The host's own min and max macros, if any, stay out of what follows and
// are back at the end.
#pragma push_macro("min")
#pragma push_macro("max")
#undef min
#undef max

#include <ClassificationResult.h>
#include <PCBClassifierExport.h>
#include <PCBOfflineDataRef.h>
#include <PassFacts.h>
#include <Tolerance.h>
#include <WeightsPolicy.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PCBClassificationFlow;

// Searches every candidate product's reference targets in a board image, as
// it lies and turned by 180 degrees. Copies share one flow: classify calls on
// a classifier and its copies must not overlap.
class PCBCLASSIFIER_EXPORT PCBProductNumberClassifier {
public:
    explicit PCBProductNumberClassifier(const std::vector<PCBOfflineDataRef>& offlineDataRefList);
    PCBProductNumberClassifier(const PCBProductNumberClassifier& other);
    PCBProductNumberClassifier& operator=(const PCBProductNumberClassifier& other);
    ~PCBProductNumberClassifier();

    // Returns the encoded result record (see decodeClassificationResult).
    cv::Mat classify(const cv::Mat& image);
    cv::Mat classify(const cv::Mat& image, const ImageMetadata& metadata);

    // Called by classify on its own thread once per pass, in the order of
    // the passes (candidate 0 upright, candidate 0 turned, candidate 1
    // upright, ...), after the pass. An empty function (the default) turns it
    // off: then nothing is collected. Records and log are the same either way.
    // Copies made afterwards carry the observer with them.
    void setPassObserver(PassObserver observer);

    // EveryCall unless set. A change to another policy is logged once. Copies
    // made afterwards carry the policy with them.
    void setWeightsPolicy(WeightsPolicy policy);

    // Off by default; copies made afterwards carry it with them.
    void setTolerance(const Tolerance& tolerance);

private:
    std::shared_ptr<PCBClassificationFlow> flow;
    PassObserver passObserver;
    WeightsPolicy weightsPolicy = WeightsPolicy::EveryCall;
    Tolerance tolerance;
};

// The library's version text, "V<major>.<minor>.<patch>", as its log names it
// when a classifier is made.
PCBCLASSIFIER_EXPORT const char* pcbClassifierVersion();

#pragma pop_macro("max")
#pragma pop_macro("min")
