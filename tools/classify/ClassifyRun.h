#pragma once

// One run of pcb-classify: the data sets loaded, every image read ahead,
// classified and written to the outputs the options ask for, in order.

#include "ClassifyCommandLine.h"

// The tool's exit status: 0 when every image was classified and every output
// written, 1 otherwise.
int runClassification(const ClassifyOptions& options);
