#pragma once

// pcb-teach's notes in the data set it writes: how it was taught and each
// target's measurement, under the manifest key the loader ignores.

#include "TeachCommandLine.h"
#include "TeachInputs.h"
#include "Teaching.h"

#include <nlohmann/json.hpp>

#include <filesystem>

nlohmann::ordered_json notes(const TeachOptions& options, const TeachInputs& inputs, const Teaching& teaching,
                             const Variant& variant);

// Adds the notes to dir/dataset.json, written whole; throws std::runtime_error
// when it cannot.
void addNotes(const std::filesystem::path& dir, const nlohmann::ordered_json& notes);
