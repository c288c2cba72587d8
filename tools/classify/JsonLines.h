#pragma once

// The JSON Lines of a run: one object per image, its record and verdict, or
// the reason it has none.

#include <ClassificationResult.h>

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

// verdictForm: "record" (chooseVerdict) or "counting" (chooseCountingVerdict).
nlohmann::ordered_json jsonRecord(const std::string& image, const ClassificationResult& result,
                                  const ClassificationVerdict& verdict, const char* verdictForm);

// In place of the record of an image that could not be read or classified.
nlohmann::ordered_json jsonError(const std::string& image, const std::string& message);

// What a line of jsonRecord or jsonError holds: the image and its result, or
// its error (the verdict follows from the result by the default rule).
struct ImageLine {
    std::string image;
    std::string error; // empty for a record
    ClassificationResult result;
};

// Reads such a line back; throws nlohmann::json's exceptions for any other text.
ImageLine readJsonLine(const std::string& text);

// The line's text, without its line end.
std::string jsonLineText(const nlohmann::ordered_json& line);

void writeJsonLine(std::ostream& out, const nlohmann::ordered_json& line);
