#pragma once

// Watches one image's passes for the overlay pictures and the details file.
// It only collects: the caller writes what it collected once classify has
// returned, so a full disk is the tool's error, not the classification's.
// The passes are drawn during the call, while their search images are at
// hand; a candidate's picture is put together once the verdict is known.

#include "Overlay.h"

#include <PCBProductNumberClassifier.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// A candidate's two passes, drawn.
struct DrawnCandidate {
    std::size_t candidate;
    std::string fileName;  // "<image name>.<candidate>.<primaryId>.png"
    PassPanel upright, rotated;
};

class PassRecorder {
public:
    // overlayWidth: each pass's largest width in a picture; 0 draws none.
    PassRecorder(int overlayWidth, bool keepDetails) : overlayWidth(overlayWidth), keepDetails(keepDetails) {}

    // Forgets the previous image's passes.
    void startImage(const std::string& image, const std::string& name);
    void observe(const PassFacts& pass);

    std::vector<DrawnCandidate> drawn;            // in candidate order
    std::vector<nlohmann::ordered_json> details;  // one per pass, in flow order

private:
    int overlayWidth;
    bool keepDetails;
    std::string image;
    std::string name;
    std::optional<PassPanel> upright;  // until its candidate's turned pass comes, in the same call
    std::size_t uprightCandidate = 0;
};
