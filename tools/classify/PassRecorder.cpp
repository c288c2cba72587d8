/*
 * Gathers one image's passes in memory, pairing each turned pass with the upright panel held from
 * before it.
 */
#include "PassRecorder.h"

#include "ImageList.h"
#include "PassDetails.h"

#include <utility>

void PassRecorder::startImage(const std::string& imagePath, const std::string& imageName)
{
    image = imagePath;
    name = imageName;
    upright.reset();
    drawn.clear();
    details.clear();
}

void PassRecorder::observe(const PassFacts& pass)
{
    if (keepDetails)
        details.push_back(passDetails(image, pass));
    if (overlayWidth == 0)
        return;
    if (!pass.rotated) {
        upright = drawPassPanel(pass, overlayWidth);
        uprightCandidate = pass.candidate;
        return;
    }
    if (upright && uprightCandidate == pass.candidate)
        drawn.push_back({pass.candidate,
                         name + "." + std::to_string(pass.candidate) + "." + fileSafe(pass.primaryId) + ".png",
                         std::move(*upright), drawPassPanel(pass, overlayWidth)});
    // Moving the panel out leaves the optional engaged, so it is reset here; this also drops an
    // upright panel whose candidate number did not match.
    upright.reset();
}
