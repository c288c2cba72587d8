// The C interface's data sets, classifiers and classify calls.

#include "CBoundary.h"
#include "CHandles.h"

#include <BoardImageFile.h>
#include <OneLine.h>
#include <PCBProgressLines.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using pcb::c::CallError;
using pcb::c::guarded;
using pcb::c::require;

namespace {

void fail(const std::string& message)
{
    throw CallError(PCB_ERROR_ARGUMENT, message);
}

// A matrix header over the caller's pixels, once width, height, stride and
// channels are known to describe a buffer that the rows fit in.
cv::Mat imageOver(const unsigned char* pixels, int width, int height, std::size_t stride, int channels)
{
    require(pixels, "pixels");
    if (width <= 0 || height <= 0)
        fail("image size " + std::to_string(width) + " x " + std::to_string(height) + ": expected both above 0");
    if (channels != 1 && channels != 3 && channels != 4)
        fail("channels " + std::to_string(channels) + ": expected 1, 3 or 4 (grey, BGR, BGRA)");
    // Widened before multiplying: a width of 600,000,000 with 4 channels is 2,400,000,000, too
    // much for a 32-bit int.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    // A BGR row of 100 pixels takes 300 bytes, so strides of 300 or 304 pass and 299 fails.
    if (stride < rowBytes)
        fail("stride " + std::to_string(stride) + ": shorter than a row of " + std::to_string(rowBytes) + " bytes");
    // Dividing instead of multiplying keeps the test itself from wrapping round; once it passes,
    // stride * height + rowBytes fits in size_t.
    if (stride > (std::numeric_limits<std::size_t>::max() - rowBytes) / static_cast<std::size_t>(height))
        fail("stride " + std::to_string(stride) + ": the image's rows would lie beyond the address space");
    // OpenCV's matrix only reads through a const header here.
    return cv::Mat(height, width, CV_8UC(channels), const_cast<unsigned char*>(pixels), stride);
}

// Classifies one image and hands the host a result it then owns. The unique_ptr holds the result
// until the last statement, so a throw on the way frees it and leaves *out as guarded set it,
// NULL.
void classifyInto(pcb_classifier& classifier, const cv::Mat& image, const char* text, int number0, int number1,
                  pcb_result** out)
{
    auto result = std::make_unique<pcb_result>();
    const ImageMetadata metadata{text != nullptr ? text : "", number0, number1};
    {
        // Held from the clearing to the move: the observer appends to classifier.passes during
        // classify, and a second thread's call in between would mix two images' passes. Decoding
        // needs only the result's own record, so it runs after the lock is released.
        const std::lock_guard<std::mutex> turn(classifier.turn);
        // A call that threw never reached the move below, so its passes may still be here.
        classifier.passes.clear();
        try {
            result->record = classifier.classifier.classify(image, metadata);
        } catch (const std::bad_alloc&) {
            // Passed on unchanged so that it comes back as PCB_ERROR_MEMORY; the next clause would
            // make it PCB_ERROR_CLASSIFY.
            throw;
        } catch (const std::exception& e) {
            throw CallError(PCB_ERROR_CLASSIFY, "cannot classify image: " + pcb::oneLine(e.what()));
        }
        result->passes = std::move(classifier.passes);
    }
    // Outside the try above, so a ResultDecodeError keeps its own code, PCB_ERROR_RECORD.
    result->decoded = decodeClassificationResult(result->record);
    *out = result.release();
}

// The texts kept for a host that takes them on a thread of its own.
std::mutex keptMutex;
// One list for the whole process, not one per classifier, oldest text first; touched only under
// keptMutex.
std::vector<std::string> keptTexts;

void keepText(const std::string& text)
{
    const std::lock_guard<std::mutex> lock(keptMutex);
    keptTexts.push_back(text);
}

std::vector<std::string> takeKept()
{
    std::vector<std::string> taken;
    const std::lock_guard<std::mutex> lock(keptMutex);
    // The swap empties the shared list in one step, so each text is taken once and the lock is not
    // held while the caller works through them.
    taken.swap(keptTexts);
    return taken;
}

// The host's sink and its user pointer, handed every progress text.
void setSink(pcb_progress_line_sink sink, void* user)
{
    takeKept(); // texts kept for the host before are not for this sink
    if (sink == nullptr) {
        setProgressLineSink({});
        return;
    }
    // Only the pointer user is copied, so what it points to must stay alive for as long as this
    // sink is set.
    setProgressLineSink([sink, user](const std::string& text) { sink(text.c_str(), user); });
}

} // namespace

extern "C" {

const char* pcb_version(void)
{
    return pcbClassifierVersion();
}

const char* pcb_last_error(void)
{
    return pcb::c::lastError();
}

int pcb_dataset_load(const char* folder, pcb_dataset** out)
{
    return guarded(out, [&] {
        require(folder, "folder");
        auto dataset = std::make_unique<pcb_dataset>();
        // The folder's name is taken as UTF-8, whatever the platform's own encoding.
        dataset->data = loadOfflineData(std::filesystem::u8path(folder));
        *out = dataset.release();
    });
}

void pcb_dataset_free(pcb_dataset* dataset)
{
    delete dataset;
}

// A count of 0 is let through even with datasets NULL, and gives a classifier built from an empty
// list. Otherwise every entry is checked before anything is built: a NULL second entry is reported
// as "datasets[1]: a NULL pointer".
int pcb_classifier_create(pcb_dataset* const* datasets, size_t count, pcb_classifier** out)
{
    return guarded(out, [&] {
        if (count > 0)
            require(datasets, "datasets");
        std::vector<PCBOfflineDataRef> references;
        for (std::size_t i = 0; i < count; ++i) {
            require(datasets[i], ("datasets[" + std::to_string(i) + "]").c_str());
            references.push_back(datasets[i]->data);
        }
        *out = new pcb_classifier(references);
    });
}

void pcb_classifier_free(pcb_classifier* classifier)
{
    // Takes no lock, so no other call may still be using the classifier; NULL is allowed, as
    // delete ignores it.
    delete classifier;
}

int pcb_classifier_set_weights_policy(pcb_classifier* classifier, const char* policy)
{
    return guarded([&] {
        require(classifier, "classifier");
        require(policy, "policy");
        const std::optional<WeightsPolicy> named = weightsPolicyNamed(policy);
        // An unknown name ends the call here, before the lock, and the policy in force stays.
        if (!named)
            fail(std::string("weights policy '") + policy + "': expected every-call, when-recognised or fixed");
        const std::lock_guard<std::mutex> turn(classifier->turn);
        classifier->classifier.setWeightsPolicy(*named);
    });
}

int pcb_classifier_set_tolerant(pcb_classifier* classifier, int on)
{
    return guarded([&] {
        require(classifier, "classifier");
        const std::lock_guard<std::mutex> turn(classifier->turn);
        // Any value but 0 switches tolerance on. Switching it off also removes the observer, so
        // later results carry no passes.
        classifier->classifier.setTolerance(on != 0 ? Tolerance::tolerantLook() : Tolerance{});
        if (on == 0) {
            classifier->classifier.setPassObserver({});
            return;
        }
        // Runs inside classify, while classifyInto holds turn, so it appends without locking;
        // taking turn here would deadlock. The captured pointer stays good because the handle owns
        // the classifier that keeps this observer.
        classifier->classifier.setPassObserver([classifier](const PassFacts& pass) {
            classifier->passes.push_back(pass);
            classifier->passes.back().searchImage = cv::Mat(); // valid only during the call
        });
    });
}

int pcb_classifier_set_max_file_pixels(pcb_classifier* classifier, uint64_t max_pixels)
{
    return guarded([&] {
        require(classifier, "classifier");
        const std::lock_guard<std::mutex> turn(classifier->turn);
        // Applies to pcb_classify_file alone; pcb_classify takes pixels of whatever size the
        // caller describes.
        classifier->maxFilePixels = max_pixels;
    });
}

int pcb_classify(pcb_classifier* classifier, const unsigned char* pixels, int width, int height, size_t stride,
                 int channels, const char* text, int number0, int number1, pcb_result** out)
{
    return guarded(out, [&] {
        require(classifier, "classifier");
        // No pixels are copied into the matrix header, so the caller's buffer must stay valid and
        // unchanged until the call returns.
        classifyInto(*classifier, imageOver(pixels, width, height, stride, channels), text, number0, number1, out);
    });
}

int pcb_classify_file(pcb_classifier* classifier, const char* image_path, const char* text, int number0,
                      int number1, pcb_result** out)
{
    return guarded(out, [&] {
        require(classifier, "classifier");
        require(image_path, "image_path");
        cv::Mat board;
        try {
            board = readBoardImage(image_path, classifier->maxFilePixels);
        } catch (const BoardImageError& e) {
            // Rethrown to put the path in front of the reason; other exceptions pass by and keep
            // the codes they are given in failureOfCurrentException.
            throw CallError(PCB_ERROR_IMAGE, std::string("cannot read image '") + image_path + "': " + e.what());
        }
        classifyInto(*classifier, board, text, number0, number1, out);
    });
}

void pcb_set_progress_line_sink(pcb_progress_line_sink sink, void* user)
{
    // There is no return value to carry the code, so a failure here shows only in pcb_last_error.
    guarded([&] { setSink(sink, user); });
}

void pcb_keep_progress_lines(void)
{
    // Replaces a sink set earlier; from then on texts pile up until pcb_take_progress_lines
    // fetches them or pcb_set_progress_line_sink discards them.
    guarded([] { setProgressLineSink(keepText); });
}

int pcb_take_progress_lines(pcb_progress_line_sink sink, void* user)
{
    // The sink is checked before anything is taken, so a NULL one loses no texts. Texts kept while
    // the loop runs go into the emptied list and wait for the next call.
    return guarded([&] {
        if (sink == nullptr)
            fail("sink: a NULL pointer");
        // Called outside the lock: a sink may itself cause texts, or take them.
        for (const std::string& text : takeKept())
            sink(text.c_str(), user);
    });
}

} // extern "C"
