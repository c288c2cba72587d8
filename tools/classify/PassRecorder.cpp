#include "PassRecorder.h"

#include "ImageList.h"
#include "Overlay.h"
#include "PassDetails.h"

void PassRecorder::startImage(const std::string& imagePath, const std::string& imageName)
{
    image = imagePath;
    name = imageName;
    upright.reset();
    overlays.clear();
    details.clear();
}

void PassRecorder::observe(const PassFacts& pass)
{
    if (keepDetails)
        details.push_back(passDetails(image, pass));
    if (overlayWidth == 0)
        return;
    if (!pass.rotated) {
        upright = pass;
        return;
    }
    if (upright && upright->candidate == pass.candidate)
        overlays.push_back({pass.candidate,
                            name + "." + std::to_string(pass.candidate) + "." + fileSafe(pass.primaryId) + ".png",
                            drawOverlay(*upright, pass, overlayWidth)});
    upright.reset();
}
