#pragma once

// The run's images classified by one job or by several side by side. One job
// classifies each image on the calling thread, reading the next one ahead.
// Several jobs each have their own classifier over the same loaded data sets
// and take the next image as they come free; that is only sound when the
// stored weights are fixed, so that a record depends on its image alone. The
// outcomes come in the images' order either way, and the boards read and
// not yet taken hold at most the run's pixel budget.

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

// How a run shares the machine out: jobs side by side, each call of a job
// on `threads` threads (OpenMP's thread count of the job's thread).
struct JobSplit {
    int jobs;
    int threads;
};

// The jobs the options ask for, no more than the images, each with its
// share of `threads` (at least one), or, when they leave it open under fixed
// weights, the split that
// runs boards of the images' size fastest: from the pixels that the first
// image's header declares, a thread per call for each six megapixels and as
// many jobs as fill the threads. Any other policy runs one job on all threads.
JobSplit jobSplit(const ClassifyOptions& options, const std::vector<ImageArgument>& inputs, int threads);

// Starts classifying with jobSplit's jobs over the OpenMP threads of the
// calling thread, which together hold at most the --max-megapixels budget
// of images read and not yet taken; `inputs`, `dataSets` and `options` must
// outlive them. overlayWidth: as PassRecorder's.
std::unique_ptr<ImageJobs> startImageJobs(const std::vector<ImageArgument>& inputs,
                                          const std::vector<PCBOfflineDataRef>& dataSets,
                                          const ClassifyOptions& options, int overlayWidth);
