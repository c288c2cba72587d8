// classify on a small arbitrary image with one or two small arbitrary data
// sets held in memory, as a host may build them: no crash, hang or leak, and
// only the classifier's documented exceptions (OpenCV's cv::Exception, the
// station reader's nlohmann::json::type_error).
#include "ScratchDirectory.h"

#include <ClassificationResult.h>
#include <PCBOfflineDataRef.h>
#include <PCBProductNumberClassifier.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <type_traits>
#include <vector>

namespace {

// Mostly a value from the range a real data set holds, sometimes any value
// of the type: the typical ones reach the matching, the others its limits.
template <typename T>
T consumeNumber(FuzzedDataProvider& in, T low, T high)
{
    const bool anyValue = in.ConsumeIntegralInRange(0, 7) == 0;
    if constexpr (std::is_floating_point_v<T>)
        return anyValue ? in.ConsumeFloatingPoint<T>() : in.ConsumeFloatingPointInRange(low, high);
    else
        return anyValue ? in.ConsumeIntegral<T>() : in.ConsumeIntegralInRange(low, high);
}

cv::Mat consumeImage(FuzzedDataProvider& in, int maxSide, std::initializer_list<const int> types)
{
    const int cols = in.ConsumeIntegralInRange(0, maxSide);
    const int rows = in.ConsumeIntegralInRange(0, maxSide);
    const int type = in.PickValueInArray(types);
    cv::Mat image(rows, cols, type, cv::Scalar::all(0));
    const auto bytes = in.ConsumeBytes<std::uint8_t>(image.total() * image.elemSize());
    std::copy(bytes.begin(), bytes.end(), image.data);
    return image;
}

std::vector<pcb::Target> consumeTargets(FuzzedDataProvider& in)
{
    std::vector<pcb::Target> targets(in.ConsumeIntegralInRange(0, 3));
    for (pcb::Target& target : targets) {
        // Mostly what the loader hands out; sometimes a template type that
        // only a host writing the data set in memory could set.
        target.image = in.ConsumeIntegralInRange(0, 7) == 0 ? consumeImage(in, 12, {CV_8UC3, CV_16UC1, CV_32FC1})
                                                            : consumeImage(in, 24, {CV_8UC1});
        target.location = {consumeNumber(in, -16, 160), consumeNumber(in, -16, 160)};
        target.uniqueSize = {consumeNumber(in, 0, 200), consumeNumber(in, 0, 200)};
    }
    return targets;
}

PCBOfflineDataRef consumeDataSet(FuzzedDataProvider& in)
{
    PCBOfflineDataRef handle;
    handle.kind = 1;
    handle.primaryId = "p";
    handle.status = in.ConsumeIntegralInRange(1, 2);
    handle.dataObject = std::make_shared<PCBOfflineData>();
    PCBOfflineData& data = *handle.dataObject;
    data.calibrationJson = {{"pixelSize", {consumeNumber(in, 0.005, 0.05), consumeNumber(in, 0.005, 0.05)}}};
    data.classification.referencePixelSize = consumeNumber(in, 0.005f, 0.05f);
    data.referenceOrigin = {consumeNumber(in, -50.0f, 200.0f), consumeNumber(in, -50.0f, 200.0f)};
    data.imageOrigin = {consumeNumber(in, -50.0f, 200.0f), consumeNumber(in, -50.0f, 200.0f)};
    for (float& weight : data.rgbWeights)
        weight = consumeNumber(in, -0.5f, 1.5f);
    data.classification.patternTargets = consumeTargets(in);
    data.classification.stripTargets = consumeTargets(in);
    data.classification.secondaryPatternTargets = consumeTargets(in);
    return handle;
}

// The library logs relative to the working directory: a scratch one.
void enterScratchDirectory()
{
    static const ScratchDirectory dir("pcb-fuzz-classify");
    static const bool entered = [] {
        std::filesystem::current_path(dir.path());
        return true;
    }();
    (void)entered;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    enterScratchDirectory();
    FuzzedDataProvider in(data, size);
    std::vector<PCBOfflineDataRef> dataSets(in.ConsumeIntegralInRange(1, 2));
    for (PCBOfflineDataRef& handle : dataSets)
        handle = consumeDataSet(in);
    const cv::Mat image = consumeImage(in, 64, {CV_8UC3, CV_8UC3, CV_8UC3, CV_8UC1, CV_8UC4, CV_16UC3});
    try {
        PCBProductNumberClassifier classifier(dataSets);
        decodeClassificationResult(classifier.classify(image));
    } catch (const cv::Exception&) {
    } catch (const nlohmann::json::type_error&) {
    }
    return 0;
}
