/*
 * Converts classification results to JSON objects, writes each as one line of text, and reads such
 * lines back. jsonRecord and jsonError build the two kinds of line, which readJsonLine tells apart
 * by the "error" key. Building uses ordered_json, so keys appear in the order they are assigned
 * here. The verdict and its explanation are written but not read back.
 */
#include "JsonLines.h"

#include "VerdictWhy.h"

#include <limits>
#include <utility>
#include <vector>

namespace {

// A float is stored widened to double: the shortest text that reads back as
// that double also reads back as the very same float.
nlohmann::ordered_json jsonValues(const std::vector<float>& values)
{
    // Starting from array() makes an empty vector come out as [] and not as null.
    auto array = nlohmann::ordered_json::array();
    for (const float value : values)
        array.push_back(static_cast<double>(value));
    return array;
}

nlohmann::ordered_json jsonVerdict(const ClassificationVerdict& verdict, const char* form)
{
    nlohmann::ordered_json entry;
    entry["primaryId"] = verdict.primaryId;
    entry["secondaryId"] = verdict.secondaryId;
    entry["orientation"] = verdict.orientation;
    entry["score"] = verdict.score;
    entry["margin"] = verdict.margin;
    entry["form"] = form;
    return entry;
}

// A value that is not a number is written as null.
std::vector<float> floatValues(const nlohmann::json& array)
{
    // The library writes NaN and the infinities alike as null, so an infinity that was written
    // comes back as NaN. Finite numbers are read as double and narrowed to the float they were
    // widened from.
    std::vector<float> values;
    for (const auto& value : array)
        values.push_back(value.is_null() ? std::numeric_limits<float>::quiet_NaN()
                                         : static_cast<float>(value.get<double>()));
    return values;
}

} // namespace

nlohmann::ordered_json jsonRecord(const std::string& image, const ClassificationResult& result,
                                  const ClassificationVerdict& verdict, const char* verdictForm)
{
    nlohmann::ordered_json record;
    record["image"] = image;
    record["kind"] = result.kind;
    record["status"] = result.status;
    record["metadata"]["text"] = result.metadata.text;
    record["metadata"]["number0"] = result.metadata.number0;
    record["metadata"]["number1"] = result.metadata.number1;
    // Set before the loop, so that a result without candidates still has an empty array under this
    // key.
    record["candidates"] = nlohmann::ordered_json::array();
    for (const auto& candidate : result.candidates) {
        nlohmann::ordered_json entry;
        entry["primaryId"] = candidate.primaryId;
        entry["secondaryId"] = candidate.secondaryId;
        entry["originValues"] = jsonValues(candidate.originValues);
        entry["rotatedValues"] = jsonValues(candidate.rotatedValues);
        record["candidates"].push_back(std::move(entry));
    }
    record["verdict"] = jsonVerdict(verdict, verdictForm);
    // Takes the same form as the verdict above, so both parts of the record speak of the same
    // rule.
    record["why"] = jsonWhy(verdict, verdictForm);
    return record;
}

nlohmann::ordered_json jsonError(const std::string& image, const std::string& message)
{
    // The library makes an object of a list whose elements are all pairs starting with a string,
    // so this is an object with two keys and not an array.
    return {{"image", image}, {"error", message}};
}

ImageLine readJsonLine(const std::string& text)
{
    // Malformed text throws here; a missing key throws at its at() call and a value of the wrong
    // type at get(), so no half-read line is returned.
    const nlohmann::json line = nlohmann::json::parse(text);
    ImageLine read;
    read.image = line.at("image").get<std::string>();
    // An error line has none of the record's keys, so reading stops here and `result` keeps its
    // defaults.
    if (line.contains("error")) {
        read.error = line.at("error").get<std::string>();
        return read;
    }
    read.result.kind = line.at("kind").get<std::int32_t>();
    read.result.status = line.at("status").get<std::int32_t>();
    const nlohmann::json& metadata = line.at("metadata");
    read.result.metadata = {metadata.at("text").get<std::string>(), metadata.at("number0").get<std::int32_t>(),
                            metadata.at("number1").get<std::int32_t>()};
    for (const auto& candidate : line.at("candidates"))
        read.result.candidates.push_back({candidate.at("primaryId").get<std::string>(),
                                          candidate.at("secondaryId").get<std::string>(),
                                          floatValues(candidate.at("originValues")),
                                          floatValues(candidate.at("rotatedValues"))});
    return read;
}

std::string jsonLineText(const nlohmann::ordered_json& line)
{
    // The metadata's text and the identifiers are bytes; invalid UTF-8 is
    // replaced rather than refused (image paths are UTF-8: others are refused).
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void writeJsonLine(std::ostream& out, const nlohmann::ordered_json& line)
{
    // The dump has no line breaks of its own, and those inside strings are escaped, so one object
    // stays one line. The flush hands each line on at once, so finished lines do not wait in the
    // buffer if the run stops later.
    out << jsonLineText(line) << '\n' << std::flush;
}
