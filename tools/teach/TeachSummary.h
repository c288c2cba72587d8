#pragma once

// What pcb-teach prints once the data set is in place: the board, the
// targets with their uniqueSizes and margins, and the self-check.

#include "TeachCommandLine.h"
#include "Teaching.h"

#include <ostream>

void writeSummary(std::ostream& out, const TeachOptions& options, const Teaching& teaching);
