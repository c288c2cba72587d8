#pragma once

#include <PCBProgressLines.h>

#include <string>

// Passes one progress text to the host's sink, or to standard output.
void emitProgressLine(const std::string& text);
