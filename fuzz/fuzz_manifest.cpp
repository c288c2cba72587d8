// The data set loader on an arbitrary manifest and template: the input is the
// manifest's bytes, a NUL byte, then the bytes of the file "t.png" beside it.
// Only the loader's one-line error may come out; a data set that loads is
// written again by saveOfflineData, and that loads to equal data.
#include "ScratchDirectory.h"

#include <PCBOfflineDataRef.h>

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

const fs::path& scratchDir()
{
    static const ScratchDirectory dir("pcb-fuzz-manifest");
    static const bool madeInput = fs::create_directories(dir.path() / "input");
    (void)madeInput;
    return dir.path();
}

// Floats compared by their bits: -0 and 0 are different data.
bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameTargets(const std::vector<pcb::Target>& a, const std::vector<pcb::Target>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].location != b[i].location || a[i].uniqueSize != b[i].uniqueSize ||
            a[i].image.size() != b[i].image.size() || a[i].image.type() != b[i].image.type() ||
            cv::norm(a[i].image, b[i].image, cv::NORM_INF) != 0.0)
            return false;
    return true;
}

bool sameData(const PCBOfflineDataRef& a, const PCBOfflineDataRef& b)
{
    if (a.kind != b.kind || a.primaryId != b.primaryId || a.secondaryId != b.secondaryId || a.status != b.status)
        return false;
    const PCBOfflineData& x = *a.dataObject;
    const PCBOfflineData& y = *b.dataObject;
    bool same = x.stationJson == y.stationJson && x.calibrationJson == y.calibrationJson &&
                sameBits(x.classification.referencePixelSize, y.classification.referencePixelSize) &&
                sameBits(x.referenceOrigin.x, y.referenceOrigin.x) && sameBits(x.referenceOrigin.y, y.referenceOrigin.y) &&
                sameBits(x.imageOrigin.x, y.imageOrigin.x) && sameBits(x.imageOrigin.y, y.imageOrigin.y);
    for (int i = 0; i < 4; ++i)
        same = same && sameBits(x.rgbWeights[i], y.rgbWeights[i]);
    return same && sameTargets(x.classification.patternTargets, y.classification.patternTargets) &&
           sameTargets(x.classification.stripTargets, y.classification.stripTargets) &&
           sameTargets(x.classification.secondaryPatternTargets, y.classification.secondaryPatternTargets);
}

// What loaded must be written and read back unchanged; anything else is a
// fault of the writer or the loader, which stops the fuzzer here.
void roundTrip(const PCBOfflineDataRef& loaded)
{
    const fs::path written = scratchDir() / "written";
    fs::remove_all(written);
    saveOfflineData(written, loaded);
    if (!sameData(loadOfflineData(written), loaded))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\0');
    const fs::path dataSet = scratchDir() / "input";
    write(dataSet / "dataset.json", input.substr(0, split));
    write(dataSet / "t.png", split == std::string::npos ? std::string() : input.substr(split + 1));
    PCBOfflineDataRef loaded;
    try {
        loaded = loadOfflineData(dataSet);
    } catch (const OfflineDataError&) {
        return 0;
    }
    // An error in writing or reading back what loaded escapes and stops the fuzzer.
    roundTrip(loaded);
    return 0;
}
