#pragma once

#include "Affine.h"

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

struct StationGroup {
    std::int32_t alignMode = 0; // 0 "LEFT", 1 "RIGHT"
    std::int32_t alignStation = 0;
    std::vector<std::int32_t> members;
    std::int32_t minificationScale = 1;
};

struct StationConfig {
    StationGroup upStation;
    StationGroup downStation;
    double ccdAngle = 0.0;
    double xOffset = 0.0;
    cv::Point2f pixelSize{0.0f, 0.0f};
    Affine imageToTable{1, 0, 0, 0, 1, 0};
    Affine tableToImage{1, 0, 0, 0, 1, 0};
};

// Reads the station and calibration documents; a value of the wrong type
// raises nlohmann::json::type_error (302) and nothing is caught here.
StationConfig readStationConfig(const nlohmann::json& stationJson, const nlohmann::json& calibrationJson);
