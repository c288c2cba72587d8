#pragma once

// The readable table of a run: per image its status, metadata, each
// candidate's values summarised per orientation, and the verdict.

#include <ClassificationResult.h>

#include <cstdint>
#include <ostream>
#include <string>

// What a record's status says: "classified", "empty image", ...
std::string statusText(std::int32_t status);
// "status -3 (no usable reference data)"
std::string statusLine(std::int32_t status);

void writeTable(std::ostream& out, const std::string& image, const ClassificationResult& result,
                const ClassificationVerdict& verdict);

// In place of the table of an image that could not be read or classified.
void writeTableError(std::ostream& out, const std::string& image, const std::string& message);
