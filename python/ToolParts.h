#pragma once

// The parts of pcb-classify that pcb-reevaluate shares with it, so that its
// records, tally, summary line and progress bar are the tool's own.

#include "BuiltObjects.h"

#include <pybind11/pybind11.h>

void bindToolParts(pybind11::module_& module);
