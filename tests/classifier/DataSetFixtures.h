#pragma once

#include <PCBOfflineDataRef.h>

#include <opencv2/core.hpp>

#include <memory>
#include <string>

// A handle with an in-memory data object: identity weights (one third each),
// the reference origin at the image origin, pixel sizes 1:1.
inline PCBOfflineDataRef makeDataSet(int kind, const std::string& primaryId, int status = 1)
{
    PCBOfflineDataRef handle;
    handle.kind = kind;
    handle.primaryId = primaryId;
    handle.secondaryId = primaryId + "-rev";
    handle.status = status;
    handle.dataObject = std::make_shared<PCBOfflineData>();
    auto& data = *handle.dataObject;
    data.calibrationJson = {{"pixelSize", {1.0, 1.0}}};
    data.classification.referencePixelSize = 1.0f;
    data.rgbWeights[0] = data.rgbWeights[1] = data.rgbWeights[2] = 1.0f / 3.0f;
    return handle;
}

inline PCBOfflineDataRef withoutData(int kind)
{
    PCBOfflineDataRef handle;
    handle.kind = kind;
    handle.primaryId = "none";
    return handle;
}
