#pragma once

// The run's images classified by one job or by several side by side. One job
// classifies each image on the calling thread, reading the next one ahead.
// Several jobs each have their own classifier over the same loaded data sets
// and take the next image as they come free; that is only sound when the
// stored weights are fixed, so that a record depends on its image alone. The
// outcomes come in the images' order either way.

#include "ClassifyCommandLine.h"
#include "ImageClassification.h"
#include "ImageList.h"

#include <PCBOfflineDataRef.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class ImageJobs {
public:
    virtual ~ImageJobs() = default;

    // The outcome of the image at `index`, which is the next one in order.
    // While the calling thread only waits for it (jobs side by side),
    // `waiting` is called on that thread every few tenths of a second.
    virtual ImageOutcome take(std::size_t index, const std::function<void()>& waiting) = 0;
};

// The jobs count the options ask for, or the one the machine's cores run
// fastest when they leave it open.
int jobCount(const ClassifyOptions& options);

// Starts classifying with jobCount(options) jobs; `inputs`, `dataSets` and
// `options` must outlive them. overlayWidth: as PassRecorder's.
std::unique_ptr<ImageJobs> startImageJobs(const std::vector<ImageArgument>& inputs,
                                          const std::vector<PCBOfflineDataRef>& dataSets,
                                          const ClassifyOptions& options, int overlayWidth);
