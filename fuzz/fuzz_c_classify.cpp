// pcb_classify through the C interface with arbitrary sizes, strides,
// channel counts and bytes, as a host of another language may hand them
// over: the buffer is exactly as large as the host's numbers say, and the
// call either refuses the numbers with a code and a message or classifies
// (or fails on) what lies inside the buffer. No crash, no read outside it.
#include <pcb_classifier.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::size_t maxBuffer = 1 << 18;

pcb_classifier* exampleClassifier()
{
    static pcb_classifier* const classifier = [] {
        const std::string folder = PCB_EXAMPLE_REFERENCE;
        pcb_set_progress_line_sink([](const char*, void*) {}, nullptr);
        pcb_dataset* dataset = nullptr;
        pcb_classifier* made = nullptr;
        if (pcb_dataset_load(folder.c_str(), &dataset) != PCB_OK ||
            pcb_classifier_create(&dataset, 1, &made) != PCB_OK)
            std::abort();
        pcb_dataset_free(dataset);
        return made;
    }();
    return classifier;
}

// Mostly a value an image may have, sometimes any value of the type.
template <typename T>
T consumeNumber(FuzzedDataProvider& in, T low, T high)
{
    return in.ConsumeIntegralInRange(0, 7) == 0 ? in.ConsumeIntegral<T>() : in.ConsumeIntegralInRange(low, high);
}

// The bytes the numbers describe, when they describe a buffer; none when
// they do not (then the call must refuse them before reading).
std::optional<std::size_t> extent(int width, int height, std::size_t stride, int channels)
{
    if (width <= 0 || height <= 0 || channels <= 0)
        return std::nullopt;
    const std::size_t row = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    const std::size_t rows = static_cast<std::size_t>(height) - 1;
    if (stride < row || (rows > 0 && stride > (std::numeric_limits<std::size_t>::max() - row) / rows))
        return std::nullopt;
    return stride * rows + row;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    pcb_classifier* const classifier = exampleClassifier();
    FuzzedDataProvider in(data, size);
    const int width = consumeNumber(in, -2, 160);
    const int height = consumeNumber(in, -2, 120);
    const int channels = consumeNumber(in, 0, 5);
    const std::size_t padding = consumeNumber<std::size_t>(in, 0, 16);
    const std::size_t stride = static_cast<std::size_t>(width > 0 ? width : 0) * static_cast<std::size_t>(
                                   channels > 0 ? channels : 0) + padding - consumeNumber<std::size_t>(in, 0, 2);
    const std::optional<std::size_t> bytes = extent(width, height, stride, channels);
    if (bytes && *bytes > maxBuffer)
        return 0; // a board this large is not the point here, and the fuzzer has no room for it
    std::vector<std::uint8_t> pixels = in.ConsumeBytes<std::uint8_t>(bytes.value_or(1));
    pixels.resize(bytes.value_or(1));
    pixels.shrink_to_fit(); // so that the sanitizer sees a read past the buffer
    pcb_result* result = nullptr;
    const int code = pcb_classify(classifier, pixels.data(), width, height, stride, channels, "", 0, 0, &result);
    if ((code == PCB_OK) != (result != nullptr) || (code != PCB_OK && pcb_last_error()[0] == '\0'))
        std::abort();
    pcb_verdict verdict;
    if (result != nullptr && pcb_result_verdict(result, &verdict) != PCB_OK)
        std::abort();
    pcb_result_free(result);
    return 0;
}
