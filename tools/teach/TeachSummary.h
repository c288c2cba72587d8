#pragma once

// What pcb-teach prints once the data set is in place: the further goldens'
// registration, the excluded regions, the board, the targets with their
// uniqueSizes, margins and scores on each golden, and each golden's
// self-check.

#include "TeachCommandLine.h"
#include "TeachInputs.h"
#include "Teaching.h"

#include <ostream>

void writeSummary(std::ostream& out, const TeachOptions& options, const TeachInputs& inputs, const Teaching& teaching);
