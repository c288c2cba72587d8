#pragma once

// Checks of numeric option values, for CLI11: a value that fails one is a
// usage error.

#include <CLI/CLI.hpp>

// A 32-bit integer written in decimal, handed on without leading zeros:
// CLI11 alone would read "010" as octal and "0x10" as hexadecimal, and an
// empty text as 0.
extern const CLI::Validator DecimalInt32;

// A number that is finite (not inf or nan), and one that is also above 0.
extern const CLI::Validator FiniteNumber;
extern const CLI::Validator PositiveFiniteNumber;
