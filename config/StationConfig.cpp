#include "StationConfig.h"

#include <string>

namespace {

using nlohmann::json;

// "Members" is applied first, so the alignment always refers to the member
// list in force after this group object.
void readGroup(const json& group, StationGroup& into)
{
    if (group.contains("Members")) {
        into.members = group["Members"].get<std::vector<int>>();
    }
    if (!group.contains("AlignMode")) {
        return;
    }
    // Read even when there are no members, so a mistyped mode never passes.
    const std::string alignMode = group["AlignMode"].get<std::string>();
    if (alignMode == "LEFT" && !into.members.empty()) {
        into.alignMode = 0;
        into.alignStation = into.members.front();
    }
    if (alignMode == "RIGHT" && !into.members.empty()) {
        into.alignMode = 1;
        into.alignStation = into.members.back();
    }
}

void readStationGroups(const json& groups, StationConfig& config)
{
    for (const json& group : groups) {
        if (!group.contains("GroupName")) {
            continue;
        }
        const std::string name = group["GroupName"].get<std::string>();
        if (name == "UpStation") {
            readGroup(group, config.upStation);
        }
        if (name == "DownStation") {
            readGroup(group, config.downStation);
        }
    }
}

void readStation(const json& station, StationConfig& config)
{
    if (station.contains("StationGroups")) {
        readStationGroups(station["StationGroups"], config);
    }
    if (station.contains("MinificationScale")) {
        const int scale = station["MinificationScale"].get<int>();
        config.upStation.minificationScale = scale;
        config.downStation.minificationScale = scale;
    }
}

void readCalibration(const json& calibration, StationConfig& config)
{
    if (calibration.contains("ccdAngle")) {
        config.ccdAngle = calibration["ccdAngle"].get<double>();
    }
    // The whole list is read, and so type-checked, before its length decides.
    if (calibration.contains("pixelSize")) {
        const auto pixelSize = calibration["pixelSize"].get<std::vector<double>>();
        if (pixelSize.size() == 2) {
            config.pixelSize = cv::Point2f(static_cast<float>(pixelSize[0]), static_cast<float>(pixelSize[1]));
        }
    }
    if (calibration.contains("xOffset")) {
        config.xOffset = calibration["xOffset"].get<double>();
    }
    if (calibration.contains("imageToTable")) {
        const auto imageToTable = calibration["imageToTable"].get<std::vector<double>>();
        if (imageToTable.size() == 6) {
            config.imageToTable = Affine(imageToTable.data());
            config.tableToImage = invertAffine(config.imageToTable);
        }
    }
}

} // namespace

StationConfig readStationConfig(const nlohmann::json& stationJson, const nlohmann::json& calibrationJson)
{
    StationConfig config;
    readStation(stationJson, config);
    readCalibration(calibrationJson, config);
    return config;
}
