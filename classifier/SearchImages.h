#pragma once

// The search images of a candidate: the board image halved once to the
// search scale (makeSearchImage), stretched grey with the candidate's colour
// weights, upright and turned by 180 degrees. The classification flow makes
// them so for every candidate, and a teacher for its goldens
// (searchImages, PCBTeaching.h).

#include "Stretching.h"

#include <PCBTeaching.h>

#include <opencv2/core.hpp>

// `upright` turned by 180 degrees band by band: each band of the upright
// image lands, turned, on the mirrored band of `rotated`.
void turnBy180Degrees(const cv::Mat& upright, cv::Mat& rotated, const BandLoop& bands);

// Stretches the half-size board image into `images.upright` with `weights`,
// a data set (whose own weights the stretching rescales, under their
// exclusion) or a copy of its weights, and turns it into `images.rotated`,
// band by band. The buffers of `images` are reused where they fit.
template <typename Weights>
void stretchSearchImages(const cv::Mat& halfImage, Weights&& weights, pcb::SearchImages& images,
                         const BandLoop& bands = runBandsInTurn)
{
    int conductorGL = 0;
    Stretching(Stretching::Params{}).stretch(halfImage, weights, images.upright, conductorGL, bands);
    turnBy180Degrees(images.upright, images.rotated, bands);
}
