#include "TeachNotes.h"

#include "WholeFile.h"

#include <PCBProductNumberClassifier.h>

#include <fstream>

namespace {

nlohmann::ordered_json measurementNotes(const teach::TaughtTarget& target)
{
    const teach::Measurement& m = target.measurement;
    return {{"location", {m.rect.x, m.rect.y}},
            {"peak", m.peak},
            {"sidelobe", m.sidelobe},
            {"turnedSidelobe", m.turnedSidelobe},
            {"margin", m.margin},
            {"measuredUniqueSize", {m.uniqueSize.width, m.uniqueSize.height}},
            {"nearestRepeat", m.nearestRepeat}};
}

} // namespace

nlohmann::ordered_json notes(const TeachOptions& options, const TeachInputs& inputs, const Teaching& teaching,
                             const Variant& variant)
{
    nlohmann::ordered_json n;
    n["tool"] = std::string("pcb-teach ") + pcbClassifierVersion();
    n["golden"] = options.golden;
    n["goldenSize"] = {inputs.golden.cols, inputs.golden.rows};
    const cv::Rect& b = teaching.board.rect;
    n["board"] = {b.x, b.y, b.width, b.height};
    n["templateSides"] = teaching.picked.templateSides;
    n["patternTargetsWanted"] = options.targets;
    n["candidatesMeasured"] = teaching.picked.measured.size();
    n["uniqueSize"] = variant.sizes == UniqueSizes::Measured ? "measured" : "lowered to keep first windows in the frame";
    n["patternTargets"] = nlohmann::ordered_json::array();
    n["secondaryPatternTargets"] = nlohmann::ordered_json::array();
    for (const auto& target : variant.targets)
        n[target.secondary ? "secondaryPatternTargets" : "patternTargets"].push_back(measurementNotes(target));
    return n;
}

// The tool's notes go under the manifest key the loader ignores.
void addNotes(const std::filesystem::path& dir, const nlohmann::ordered_json& notes)
{
    const std::filesystem::path manifest = dir / "dataset.json";
    nlohmann::ordered_json document;
    {
        std::ifstream in(manifest, std::ios::binary);
        document = nlohmann::ordered_json::parse(in);
    }
    document["notes"] = notes;
    writeWholeFile(manifest, document.dump(2) + "\n", "manifest", LeftTemporaries::ClearedByTheRun);
}
