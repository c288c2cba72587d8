// The C interface as a host of another compiler sees it: the same records as
// the C++ classifier, a code and a one-line message for every bad call, and
// one classifier shared by threads.

#include "TestSupport.h"

#include <BoardImageFile.h>
#include <ClassificationResult.h>
#include <CountingVerdict.h>
#include <PCBProductNumberClassifier.h>
#include <pcb_classifier.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::filesystem::path examples = PCB_EXAMPLES_DIR;
// Both classifier builders load the products in this order, so a candidate index means the same
// product in the C and the C++ results.
const char* const products[] = {"product-a", "product-b", "product-c"};
const char* const boards[] = {"a-shifted.png", "a-turned.png", "b-upright.png", "c-upright.png"};

// Up to C++17 u8string returns a std::string; from C++20 it returns a std::u8string, which would
// not convert here.
std::string exampleText(const std::filesystem::path& path)
{
    return path.u8string();
}

// One deleter serves the three handle types: overload resolution picks the matching free function.
// unique_ptr does not call it for a null handle.
struct Freed {
    void operator()(pcb_dataset* p) const { pcb_dataset_free(p); }
    void operator()(pcb_classifier* p) const { pcb_classifier_free(p); }
    void operator()(pcb_result* p) const { pcb_result_free(p); }
};
using Dataset = std::unique_ptr<pcb_dataset, Freed>;
using Classifier = std::unique_ptr<pcb_classifier, Freed>;
using Result = std::unique_ptr<pcb_result, Freed>;

// A classifier over the three example products; their handles are freed at
// once, as the classifier keeps what it needs.
Classifier exampleClassifier()
{
    // `owned` frees the handles when the function returns, which is after pcb_classifier_create
    // has run. `handles` holds the same pointers again because the C call takes a plain array of
    // them.
    std::vector<Dataset> owned;
    std::vector<pcb_dataset*> handles;
    for (const char* product : products) {
        pcb_dataset* dataset = nullptr;
        // EXPECT is used in the helpers that return a value, as the fatal ASSERT macros compile
        // only in functions returning void. Callers therefore have to check what they get.
        EXPECT_EQ(pcb_dataset_load(exampleText(examples / "references" / product).c_str(), &dataset), PCB_OK)
            << pcb_last_error();
        owned.emplace_back(dataset);
        handles.push_back(dataset);
    }
    pcb_classifier* classifier = nullptr;
    EXPECT_EQ(pcb_classifier_create(handles.data(), handles.size(), &classifier), PCB_OK) << pcb_last_error();
    return Classifier(classifier);
}

// The C++ counterpart of exampleClassifier, built from the same folders, so that the two can be
// fed the same boards and compared.
PCBProductNumberClassifier exampleCppClassifier()
{
    std::vector<PCBOfflineDataRef> references;
    for (const char* product : products)
        references.push_back(loadOfflineData(examples / "references" / product));
    return PCBProductNumberClassifier(references);
}

cv::Mat boardImage(const char* board)
{
    return readBoardImage(exampleText(examples / "boards" / board));
}

// Copies the bytes out, so the vector can be kept after the result is freed; some callers pass a
// temporary result.
std::vector<unsigned char> recordBytes(const pcb_result* result)
{
    const unsigned char* bytes = nullptr;
    std::size_t side = 0;
    EXPECT_EQ(pcb_result_record(result, &bytes, &side), PCB_OK) << pcb_last_error();
    // The braces select the iterator-range constructor, since pointers cannot become elements. If
    // the call failed, the null pointer and side 0 give an empty vector.
    return {bytes, bytes + side * side};
}

// Relies on a continuous record with one byte per element, where total() equals the number of
// bytes.
std::vector<unsigned char> recordBytes(const cv::Mat& record)
{
    return {record.data, record.data + record.total()};
}

// The image's rows copied `padding` bytes apart beyond their pixels, with
// bytes there that would spoil a record if they were read as pixels.
struct PaddedImage {
    std::vector<unsigned char> bytes;
    // Bytes from the start of one row to the start of the next, padding included.
    std::size_t stride = 0;
};

// For example, a BGR image 1280 pixels wide with a padding of 13 has rows of 3840 bytes and a
// stride of 3853.
PaddedImage padded(const cv::Mat& image, std::size_t padding)
{
    PaddedImage out;
    const std::size_t row = static_cast<std::size_t>(image.cols) * image.elemSize();
    out.stride = row + padding;
    // The whole buffer is filled first and the rows are copied over it, so the filler survives
    // only in the padding.
    out.bytes.assign(out.stride * static_cast<std::size_t>(image.rows), 0xA5);
    for (int y = 0; y < image.rows; ++y)
        std::memcpy(out.bytes.data() + static_cast<std::size_t>(y) * out.stride, image.ptr(y), row);
    return out;
}

// Passes the same text and numbers as the C++ calls do, since records are compared byte for byte.
// The text ends in a two-byte UTF-8 character, so it also covers non-ASCII input.
Result classifyPixels(pcb_classifier* classifier, const cv::Mat& image, std::size_t padding)
{
    // The pixel buffer is gone once this function returns, while callers go on reading the result,
    // so a result must not depend on the host's pixels.
    const PaddedImage rows = padded(image, padding);
    pcb_result* result = nullptr;
    EXPECT_EQ(pcb_classify(classifier, rows.bytes.data(), image.cols, image.rows, rows.stride, image.channels(),
                           "lot 42/\xC3\xBC", 3, 4, &result),
              PCB_OK)
        << pcb_last_error();
    // Null when the call failed, so the tests that go on to use the result assert it first.
    return Result(result);
}

} // namespace

// The bad-call test writes files by relative name, so it needs a current directory it may write
// to.
class CInterfaceTest : public WorkDirTest {};

// A sequence of boards (the colour weights carry over) gives the C++
// classifier's records byte for byte, from files and from pixel rows with
// and without padding, BGR and BGRA.
TEST_F(CInterfaceTest, RecordsEqualTheCppClassifiersOverASequence)
{
    // Neither 13 nor 7 is a multiple of its pixel size (3 and 4 bytes), so reading the rows as
    // packed would also slip the channel order, not just shift the image.
    const struct {
        const char* how;
        int channels;
        std::size_t padding;  // 0 with channels 0: from the file
    } ways[] = {{"file", 0, 0}, {"packed BGR rows", 3, 0}, {"padded BGR rows", 3, 13}, {"padded BGRA rows", 4, 7}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        // Both classifiers are built anew for each way. Weights carry over between calls, so the
        // two sides agree only if they start equal and see the same boards in the same order.
        const Classifier classifier = exampleClassifier();
        PCBProductNumberClassifier cpp = exampleCppClassifier();
        for (const char* board : boards) {
            SCOPED_TRACE(board);
            cv::Mat image = boardImage(board);
            // Converted before both calls, so the expected record also comes from the four-channel
            // image.
            if (way.channels == 4)
                cv::cvtColor(image, image, cv::COLOR_BGR2BGRA);
            // The C++ side classifies the decoded image even when the C side reads the file
            // itself, so the file case also checks that both decode the board alike.
            const cv::Mat expected = cpp.classify(image, {"lot 42/\xC3\xBC", 3, 4});
            Result result;
            if (way.channels == 0) {
                pcb_result* fromFile = nullptr;
                ASSERT_EQ(pcb_classify_file(classifier.get(), exampleText(examples / "boards" / board).c_str(),
                                            "lot 42/\xC3\xBC", 3, 4, &fromFile),
                          PCB_OK)
                    << pcb_last_error();
                result.reset(fromFile);
            } else {
                result = classifyPixels(classifier.get(), image, way.padding);
            }
            ASSERT_TRUE(result);
            EXPECT_EQ(recordBytes(result.get()), recordBytes(expected));
        }
    }
}

// The result's readers and verdict give what the decoded record and
// chooseVerdict give; a stored record reads back to the same result.
TEST_F(CInterfaceTest, ResultReadsAsTheDecodedRecordAndItsVerdict)
{
    const Classifier classifier = exampleClassifier();
    const Result result = classifyPixels(classifier.get(), boardImage("a-turned.png"), 5);
    ASSERT_TRUE(result);
    // The Mat only wraps the vector's bytes, so the decoding has to happen inside the lambda while
    // the vector lives. const_cast is needed because the Mat constructor takes a non-const
    // pointer.
    const ClassificationResult decoded = [&] {
        const std::vector<unsigned char> bytes = recordBytes(result.get());
        // A record is a square of bytes, so its side is the root of its size; lround guards
        // against a root that lands just below the whole number.
        const int side = static_cast<int>(std::lround(std::sqrt(bytes.size())));
        return decodeClassificationResult(cv::Mat(side, side, CV_8UC1, const_cast<unsigned char*>(bytes.data())));
    }();

    EXPECT_EQ(pcb_result_status(result.get()), 1);
    EXPECT_EQ(pcb_result_kind(result.get()), decoded.kind);
    EXPECT_STREQ(pcb_result_text(result.get()), "lot 42/\xC3\xBC");
    EXPECT_EQ(pcb_result_number0(result.get()), 3);
    EXPECT_EQ(pcb_result_number1(result.get()), 4);
    ASSERT_EQ(pcb_result_candidate_count(result.get()), decoded.candidates.size());
    for (std::size_t i = 0; i < decoded.candidates.size(); ++i) {
        // One side is a std::string, so this compares the characters and not the pointers. Where
        // both sides are C strings, EXPECT_STREQ is needed for that.
        EXPECT_EQ(pcb_result_primary_id(result.get(), i), decoded.candidates[i].primaryId);
        EXPECT_EQ(pcb_result_secondary_id(result.get(), i), decoded.candidates[i].secondaryId);
        for (const int rotated : {0, 1}) {
            const float* values = nullptr;
            // The flag chooses the orientation: 0 reads originValues and 1 reads rotatedValues.
            // The count comes back as the return value and the array through the pointer.
            const std::size_t count = pcb_result_values(result.get(), i, rotated, &values);
            const std::vector<float>& want = rotated ? decoded.candidates[i].rotatedValues
                                                     : decoded.candidates[i].originValues;
            EXPECT_EQ(std::vector<float>(values, values + count), want);
        }
    }

    // Called without a rule, as pcb_result_verdict is below, so the two defaults must agree.
    const ClassificationVerdict want = chooseVerdict(decoded);
    pcb_verdict verdict{};
    ASSERT_EQ(pcb_result_verdict(result.get(), &verdict), PCB_OK);
    // A literal and not want.primaryId: it pins the product expected for this board, which a
    // comparison of the two interfaces alone would not do.
    EXPECT_STREQ(verdict.primary_id, "PCB-4711");
    EXPECT_STREQ(verdict.secondary_id, want.secondaryId.c_str());
    EXPECT_STREQ(verdict.orientation, "rotated180");
    // Compared exactly, so the C struct has to carry the numbers without rounding them.
    EXPECT_EQ(verdict.score, want.score);
    EXPECT_EQ(verdict.margin, want.margin);

    // A rule no pass can meet names nothing, and still says how near the best came.
    pcb_verdict_rule strict{};
    // Starting from the default rule and changing one field means that only the margin can turn
    // the verdict away.
    pcb_verdict_rule_default(&strict);
    strict.min_margin = 1.0;
    ASSERT_EQ(pcb_result_verdict_ruled(result.get(), &strict, &verdict), PCB_OK);
    EXPECT_STREQ(verdict.orientation, "none");
    EXPECT_STREQ(verdict.primary_id, "");
    EXPECT_EQ(verdict.score, want.score);

    const std::vector<unsigned char> stored = recordBytes(result.get());
    pcb_result* read = nullptr;
    // Decoding and reading the record again must reproduce each byte, so a host can store records
    // and reopen them later.
    ASSERT_EQ(pcb_result_decode(stored.data(), stored.size(), &read), PCB_OK) << pcb_last_error();
    const Result readBack(read);
    EXPECT_EQ(recordBytes(readBack.get()), stored);
    EXPECT_STREQ(pcb_result_text(readBack.get()), "lot 42/\xC3\xBC");
}

// With the tolerant look on, the result holds every pass's facts and the
// counting verdict is chooseCountingVerdict's over them; the record stays
// the described flow's.
TEST_F(CInterfaceTest, TolerantClassifierKeepsThePassesForTheCountingVerdict)
{
    const Classifier classifier = exampleClassifier();
    ASSERT_EQ(pcb_classifier_set_tolerant(classifier.get(), 1), PCB_OK);
    PCBProductNumberClassifier cpp = exampleCppClassifier();
    cpp.setTolerance(Tolerance::tolerantLook());
    std::vector<PassFacts> passes;
    // The observer holds a reference to `passes`, which is filled while cpp.classify runs below,
    // so the vector is complete only after that call.
    cpp.setPassObserver([&](const PassFacts& pass) { passes.push_back(pass); });

    const cv::Mat image = boardImage("a-shifted.png");
    const cv::Mat expected = cpp.classify(image, {"lot 42/\xC3\xBC", 3, 4});
    const Result result = classifyPixels(classifier.get(), image, 0);
    ASSERT_TRUE(result);
    EXPECT_EQ(recordBytes(result.get()), recordBytes(expected));

    ASSERT_EQ(pcb_result_pass_count(result.get()), passes.size());
    // Each product is tried in both orientations: three products make 6 passes.
    ASSERT_EQ(passes.size(), 2 * std::size(products));
    // Compared index by index, so the C result must keep the passes in the order in which the
    // observer saw them.
    for (std::size_t i = 0; i < passes.size(); ++i) {
        pcb_pass pass{};
        ASSERT_EQ(pcb_result_pass(result.get(), i, &pass), PCB_OK);
        EXPECT_EQ(pass.candidate, passes[i].candidate);
        // The C field is an integer flag, so it is reduced to a bool before the comparison.
        EXPECT_EQ(pass.rotated != 0, passes[i].rotated);
        EXPECT_EQ(pass.state, passes[i].state);
        EXPECT_EQ(pass.score, passes[i].score);
        EXPECT_EQ(pass.targets, passes[i].targets.size());
    }
    const ClassificationVerdict want = chooseCountingVerdict(decodeClassificationResult(expected), passes);
    pcb_verdict verdict{};
    // NULL is accepted in place of a rule and must act like the default of chooseCountingVerdict.
    ASSERT_EQ(pcb_result_counting_verdict(result.get(), nullptr, &verdict), PCB_OK);
    EXPECT_EQ(verdict.primary_id, want.primaryId);
    EXPECT_EQ(verdict.orientation, want.orientation);
    EXPECT_EQ(verdict.score, want.score);
    EXPECT_EQ(verdict.margin, want.margin);

    // Off again: no facts are kept.
    ASSERT_EQ(pcb_classifier_set_tolerant(classifier.get(), 0), PCB_OK);
    // The temporary result lives until the end of the full expression, so the pointer from get()
    // is still valid when the count is read.
    EXPECT_EQ(pcb_result_pass_count(classifyPixels(classifier.get(), image, 0).get()), 0u);
}

// Every bad call returns its code, sets the out-handle to NULL and leaves a
// one-line message naming what was wrong.
TEST_F(CInterfaceTest, BadCallsFailWithACodeAndAOneLineMessage)
{
    const Classifier classifier = exampleClassifier();
    // 64 x 48 pixels of up to 4 channels, 12288 bytes. The 5-channel case describes 320 * 48 =
    // 15360 bytes, so it has to be refused before any pixel is read.
    const std::vector<unsigned char> pixels(64 * 48 * 4, 128);
    int stale = 0;  // what an out-handle points to before the call: anything but NULL
    const std::filesystem::path notADataSet = std::filesystem::current_path() / "empty-folder";
    std::filesystem::create_directory(notADataSet);
    // Kept in a named string because the table of data set cases below stores its c_str().
    const std::string notADataSetText = notADataSet.u8string();
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // case opens it.
    std::ofstream("not-an-image.png") << "text";
    // A JPEG cut in half with its end marker put back, which a decoder fills in.
    std::vector<uchar> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", boardImage("a-shifted.png"), jpeg));
    std::ofstream("half.jpg", std::ios::binary) << std::string(jpeg.begin(), jpeg.begin() + jpeg.size() / 2)
                                                << "\xFF\xD9";
    pcb_classifier* const c = classifier.get();
    const unsigned char* const p = pixels.data();

    // A null message means that the wording is not pinned; the loop still requires a text that is
    // not empty and has no line break. The lambdas refer to the locals above, which outlive the
    // table.
    const struct {
        const char* call;
        std::function<int(pcb_result**)> run;
        int code;
        const char* message;
    } cases[] = {
        {"NULL classifier", [&](pcb_result** out) { return pcb_classify(nullptr, p, 64, 48, 192, 3, "", 0, 0, out); },
         PCB_ERROR_ARGUMENT, "classifier: a NULL pointer"},
        {"NULL pixels", [&](pcb_result** out) { return pcb_classify(c, nullptr, 64, 48, 192, 3, "", 0, 0, out); },
         PCB_ERROR_ARGUMENT, "pixels: a NULL pointer"},
        {"width 0", [&](pcb_result** out) { return pcb_classify(c, p, 0, 48, 192, 3, "", 0, 0, out); },
         PCB_ERROR_ARGUMENT, "image size 0 x 48: expected both above 0"},
        {"negative height", [&](pcb_result** out) { return pcb_classify(c, p, 64, -2, 192, 3, "", 0, 0, out); },
         PCB_ERROR_ARGUMENT, "image size 64 x -2: expected both above 0"},
        {"stride shorter than a row",
         [&](pcb_result** out) { return pcb_classify(c, p, 64, 48, 191, 3, "", 0, 0, out); }, PCB_ERROR_ARGUMENT,
         "stride 191: shorter than a row of 192 bytes"},
        {"rows beyond the address space",
         [&](pcb_result** out) { return pcb_classify(c, p, 64, 48, SIZE_MAX / 2, 3, "", 0, 0, out); },
         PCB_ERROR_ARGUMENT, nullptr},
        {"2 channels", [&](pcb_result** out) { return pcb_classify(c, p, 64, 48, 192, 2, "", 0, 0, out); },
         PCB_ERROR_ARGUMENT, "channels 2: expected 1, 3 or 4 (grey, BGR, BGRA)"},
        {"5 channels", [&](pcb_result** out) { return pcb_classify(c, p, 64, 48, 320, 5, "", 0, 0, out); },
         PCB_ERROR_ARGUMENT, "channels 5: expected 1, 3 or 4 (grey, BGR, BGRA)"},
        {"grey, which classify refuses",
         [&](pcb_result** out) { return pcb_classify(c, p, 64, 48, 64, 1, "", 0, 0, out); }, PCB_ERROR_CLASSIFY,
         nullptr},
        {"missing file", [&](pcb_result** out) { return pcb_classify_file(c, "no-such.png", "", 0, 0, out); },
         PCB_ERROR_IMAGE, "cannot read image 'no-such.png': no such file"},
        {"not an image",
         [&](pcb_result** out) { return pcb_classify_file(c, "not-an-image.png", "", 0, 0, out); },
         PCB_ERROR_IMAGE, "cannot read image 'not-an-image.png': not an image OpenCV can read"},
        {"corrupt image", [&](pcb_result** out) { return pcb_classify_file(c, "half.jpg", "", 0, 0, out); },
         PCB_ERROR_IMAGE, "cannot read image 'half.jpg': corrupt (its scan data ends early)"},
        {"NULL path", [&](pcb_result** out) { return pcb_classify_file(c, nullptr, "", 0, 0, out); },
         PCB_ERROR_ARGUMENT, "image_path: a NULL pointer"},
        {"record of no square size",
         [&](pcb_result** out) { return pcb_result_decode(p, 10, out); }, PCB_ERROR_RECORD,
         "record of 10 bytes: not a square of bytes"},
        {"record bytes that hold no record",
         [&](pcb_result** out) { return pcb_result_decode(p, 64 * 64, out); }, PCB_ERROR_RECORD, nullptr},
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.call);
        // Starts as a non-null pointer that is never followed, so finding NULL afterwards proves
        // that the call wrote it.
        pcb_result* out = reinterpret_cast<pcb_result*>(&stale);
        EXPECT_EQ(bad.run(&out), bad.code);
        EXPECT_EQ(out, nullptr);
        // Copied at once, so that the checks below work on the text this call left.
        const std::string message = pcb_last_error();
        if (bad.message != nullptr) {
            EXPECT_EQ(message, bad.message);
        }
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }

    // Outside the table because each table case is given a valid out pointer.
    EXPECT_EQ(pcb_classify(c, p, 64, 48, 192, 3, "", 0, 0, nullptr), PCB_ERROR_ARGUMENT);
    EXPECT_STREQ(pcb_last_error(), "out: a NULL pointer");

    const struct {
        const char* folder;
        int code;
    } dataSets[] = {{nullptr, PCB_ERROR_ARGUMENT}, {"no-such-folder", PCB_ERROR_DATASET},
                    {notADataSetText.c_str(), PCB_ERROR_DATASET}};
    for (const auto& bad : dataSets) {
        SCOPED_TRACE(bad.folder ? bad.folder : "NULL");
        pcb_dataset* out = reinterpret_cast<pcb_dataset*>(&stale);
        EXPECT_EQ(pcb_dataset_load(bad.folder, &out), bad.code);
        EXPECT_EQ(out, nullptr);
        EXPECT_NE(std::string(pcb_last_error()), "");
    }
    // Starts non-null like the out-handles above. The second create call reuses it after it has
    // become NULL, so there only the code and the message are checked.
    pcb_classifier* none = reinterpret_cast<pcb_classifier*>(&stale);
    EXPECT_EQ(pcb_classifier_create(nullptr, 2, &none), PCB_ERROR_ARGUMENT);
    EXPECT_EQ(none, nullptr);
    pcb_dataset* const nulls[] = {nullptr};
    EXPECT_EQ(pcb_classifier_create(nulls, 1, &none), PCB_ERROR_ARGUMENT);
    EXPECT_STREQ(pcb_last_error(), "datasets[0]: a NULL pointer");
    // The same classifier has to classify a board at the end of this test, so refused calls must
    // leave it usable.
    EXPECT_EQ(pcb_classifier_set_weights_policy(c, "sometimes"), PCB_ERROR_ARGUMENT);
    EXPECT_STREQ(pcb_last_error(), "weights policy 'sometimes': expected every-call, when-recognised or fixed");
    EXPECT_EQ(pcb_classifier_set_tolerant(nullptr, 1), PCB_ERROR_ARGUMENT);

    // A file whose header declares more pixels than the classifier's budget is not decoded.
    const std::string board = exampleText(examples / "boards" / "b-upright.png");
    // The board has 1280 * 960 = 1228800 pixels. A budget of 1228799 refuses it and one of 1228800
    // accepts it, so the limit is inclusive.
    ASSERT_EQ(pcb_classifier_set_max_file_pixels(c, 1280 * 960 - 1), PCB_OK);
    pcb_result* out = nullptr;
    EXPECT_EQ(pcb_classify_file(c, board.c_str(), "", 0, 0, &out), PCB_ERROR_IMAGE);
    EXPECT_EQ(pcb_last_error(), "cannot read image '" + board +
                                    "': its header declares 1280 x 960 pixels, more than the 1228799 a board image "
                                    "may have");
    ASSERT_EQ(pcb_classifier_set_max_file_pixels(c, 1280 * 960), PCB_OK);
    EXPECT_EQ(pcb_classify_file(c, board.c_str(), "", 0, 0, &out), PCB_OK);
    // This result is held as a raw pointer, so it is freed by hand.
    pcb_result_free(out);
}

// A result's readers take NULL and indices out of range without a crash:
// they give their empty value and leave a message.
TEST_F(CInterfaceTest, ResultReadersRefuseNullAndIndicesOutOfRange)
{
    const Classifier classifier = exampleClassifier();
    const Result result = classifyPixels(classifier.get(), boardImage("b-upright.png"), 0);
    ASSERT_TRUE(result);
    // Any non-null address will do, as it is never read; the check for NULL further down then
    // shows that the failing call reset it.
    const float* values = reinterpret_cast<const float*>(&classifier);
    pcb_verdict verdict{};
    pcb_pass pass{};

    EXPECT_EQ(pcb_result_status(nullptr), 0);
    EXPECT_EQ(pcb_result_text(nullptr), nullptr);
    EXPECT_STREQ(pcb_last_error(), "result: a NULL pointer");
    EXPECT_EQ(pcb_result_candidate_count(nullptr), 0u);
    // The three products have indices 0 to 2, so 3 is the first one out of range.
    EXPECT_EQ(pcb_result_primary_id(result.get(), 3), nullptr);
    EXPECT_STREQ(pcb_last_error(), "candidate 3: the result has 3 candidates");
    EXPECT_EQ(pcb_result_values(result.get(), 0, 2, &values), 0u);
    EXPECT_EQ(values, nullptr);
    EXPECT_STREQ(pcb_last_error(), "rotated 2: expected 0 or 1");
    EXPECT_EQ(pcb_result_values(result.get(), 0, 0, nullptr), 0u);
    EXPECT_EQ(pcb_result_verdict(nullptr, &verdict), PCB_ERROR_ARGUMENT);
    EXPECT_EQ(pcb_result_verdict(result.get(), nullptr), PCB_ERROR_ARGUMENT);
    // The tolerant look was not switched on for this classifier, so the result holds no passes and
    // even index 0 is out of range.
    EXPECT_EQ(pcb_result_pass(result.get(), 0, &pass), PCB_ERROR_ARGUMENT);
    EXPECT_STREQ(pcb_last_error(), "pass 0: the result holds 0 passes");
    EXPECT_EQ(pcb_result_record(nullptr, nullptr, nullptr), PCB_ERROR_ARGUMENT);
    // Freeing NULL must do nothing, which lets a host free an out-handle without testing whether
    // its call succeeded.
    pcb_result_free(nullptr);
    pcb_classifier_free(nullptr);
    pcb_dataset_free(nullptr);
}

// The version is the library's, and the progress lines reach the host's sink
// with its user pointer until the sink is taken away again.
TEST_F(CInterfaceTest, VersionAndProgressLineSink)
{
    EXPECT_STREQ(pcb_version(), pcbClassifierVersion());

    struct Seen {
        // Taken for each append, so the sink may be called from more than one thread without
        // spoiling the text.
        std::mutex mutex;
        std::string text;
    } seen;
    pcb_set_progress_line_sink(
        [](const char* text, void* user) {
            Seen& into = *static_cast<Seen*>(user);
            const std::lock_guard<std::mutex> lock(into.mutex);
            into.text += text;
        },
        &seen);
    const Classifier classifier = exampleClassifier();
    classifyPixels(classifier.get(), boardImage("c-upright.png"), 0);
    // Taken away before `seen` is read without its lock, and before it goes out of scope and
    // leaves the library with a dangling pointer.
    pcb_set_progress_line_sink(nullptr, nullptr);
    EXPECT_NE(seen.text.find("Info: Stretching::calcConductorGL -- Conductor GL = "), std::string::npos) << seen.text;
}

// Kept texts reach the sink only when taken, on the taking thread, in
// order, each once; setting a sink drops what was not taken.
TEST_F(CInterfaceTest, KeptProgressLinesAreTakenOnTheCallingThread)
{
    struct Taken {
        std::string text;
        // Set when the object is built, which here is on the test's own thread, the one that later
        // takes the lines.
        std::thread::id taker = std::this_thread::get_id();
        bool elsewhere = false;
    };
    const pcb_progress_line_sink into = [](const char* text, void* user) {
        Taken& taken = *static_cast<Taken*>(user);
        taken.text += text;
        // Stays true once a call has come from another thread, so a later call on the right thread
        // cannot hide it.
        taken.elsewhere = taken.elsewhere || std::this_thread::get_id() != taken.taker;
    };
    const Classifier classifier = exampleClassifier();
    pcb_keep_progress_lines();
    classifyPixels(classifier.get(), boardImage("c-upright.png"), 0);
    Taken first, second, dropped;
    ASSERT_EQ(pcb_take_progress_lines(into, &first), PCB_OK);
    // Nothing is classified between the two takes, so whatever arrives here would have been
    // delivered twice.
    ASSERT_EQ(pcb_take_progress_lines(into, &second), PCB_OK);
    // rfind from position 0 tests for a prefix: the conductor line must come first, with nothing
    // before it.
    EXPECT_EQ(first.text.rfind("Info: Stretching::calcConductorGL -- Conductor GL = ", 0), 0u) << first.text;
    EXPECT_FALSE(first.elsewhere);
    EXPECT_EQ(second.text, "");

    classifyPixels(classifier.get(), boardImage("c-upright.png"), 0);
    // A NULL sink counts as setting one, so the lines of the run just made are dropped before the
    // take below.
    pcb_set_progress_line_sink(nullptr, nullptr);
    ASSERT_EQ(pcb_take_progress_lines(into, &dropped), PCB_OK);
    EXPECT_EQ(dropped.text, "");
    EXPECT_EQ(pcb_take_progress_lines(nullptr, nullptr), PCB_ERROR_ARGUMENT);
    EXPECT_STREQ(pcb_last_error(), "sink: a NULL pointer");
}

// Eight threads share one classifier: its calls take turns, so each record
// is one a call alone gives (with fixed weights, the same for every call).
TEST_F(CInterfaceTest, ConcurrentCallsOnOneClassifierTakeTurns)
{
    constexpr int threadCount = 8;
    const Classifier classifier = exampleClassifier();
    ASSERT_EQ(pcb_classifier_set_weights_policy(classifier.get(), "fixed"), PCB_OK);
    const cv::Mat image = boardImage("a-turned.png");
    // Taken on the same classifier before any thread starts, as the record the others are measured
    // against.
    const std::vector<unsigned char> alone = recordBytes(classifyPixels(classifier.get(), image, 3).get());

    // Sized before the threads start, and each thread writes only its own slot, so the vector
    // never reallocates and needs no lock.
    std::vector<std::vector<unsigned char>> records(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            // Each thread has its own copy of the pixels, so the classifier is what they share in
            // the calls.
            const PaddedImage rows = padded(image, 3);
            pcb_result* result = nullptr;
            // A failed call leaves this thread's slot empty, which then differs from `alone` in
            // the main thread's check. The result is still NULL in that case, and freeing it does
            // nothing.
            if (pcb_classify(classifier.get(), rows.bytes.data(), image.cols, image.rows, rows.stride, 3,
                             "lot 42/\xC3\xBC", 3, 4, &result) == PCB_OK)
                records[t] = recordBytes(result);
            pcb_result_free(result);
        });
    // All threads must end before the records are read, and before the locals they refer to go out
    // of scope.
    for (std::thread& thread : threads)
        thread.join();
    for (const std::vector<unsigned char>& record : records)
        EXPECT_EQ(record, alone);
}
