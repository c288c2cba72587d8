#pragma once

// A host's parameter checked before it is used: one that is not a number
// fails every comparison, and one far beyond its range decides every case
// the same way or makes the work unbounded.

// Throws std::invalid_argument, "<what>: <name> must be a number in [low, high], got <value>".
void checkRange(const char* what, const char* name, double value, double low, double high);
