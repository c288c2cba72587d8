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
#include <memory>
#include <string>
#include <vector>

class ImageJobs {
public:
    virtual ~ImageJobs() = default;

    // The outcome of the image at `index`, which is the next one in order.
    virtual ImageOutcome take(std::size_t index) = 0;
    // Writes the tool's own standard output text; false when it cannot.
    virtual bool writeStandardOutput(const std::string& text) = 0;
};

// The jobs count the options ask for, or the one the machine's cores run
// fastest when they leave it open.
int jobCount(const ClassifyOptions& options);

// Starts classifying with jobCount(options) jobs; `inputs`, `dataSets` and
// `options` must outlive them. overlayWidth: as PassRecorder's. Throws when
// the library's output cannot be captured for the jobs side by side.
std::unique_ptr<ImageJobs> startImageJobs(const std::vector<ImageArgument>& inputs,
                                          const std::vector<PCBOfflineDataRef>& dataSets,
                                          const ClassifyOptions& options, int overlayWidth);
