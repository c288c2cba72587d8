#pragma once

// The readable table of a run: per image its status, metadata, each
// candidate's values summarised per orientation, and the verdict.

#include <ClassificationResult.h>

#include <ostream>
#include <string>

void writeTable(std::ostream& out, const std::string& image, const ClassificationResult& result,
                const ClassificationVerdict& verdict);

// In place of the table of an image that could not be read or classified.
void writeTableError(std::ostream& out, const std::string& image, const std::string& message);
