/*
 * Pins the byte layout of the encoded result record and the refusals of its decoder. Results are
 * built in memory, encoded into a square 8-bit matrix, and then either read at fixed byte offsets
 * or decoded again. The fixed part takes 29 bytes: kind, a reserved byte, status, text length,
 * text, two numbers and the candidate count. Text moves everything behind it, so the offsets in
 * each test hold only for that test's strings. The malformed cases overwrite single fields of a
 * good record.
 */
#include "ResultEncoding.h"
#include "TestSupport.h"

#include <cstdint>
#include <cstring>

namespace {

// Fields are packed without padding, for example status at byte 5, so the value is copied out with
// memcpy; dereferencing a cast pointer there would be a misaligned read. The caller must keep at +
// sizeof(T) within the record.
template <typename T>
T readAt(const cv::Mat& record, std::size_t at)
{
    T value;
    std::memcpy(&value, record.data + at, sizeof value);
    return value;
}

// A result without candidates, whose encoded size is 29 bytes plus the text length.
ClassificationResult withText(const std::string& text)
{
    ClassificationResult result;
    result.status = -1;
    result.metadata.text = text;
    return result;
}

} // namespace

TEST(ResultRecord, EmptyRecordFillsSixBySix)
{
    const cv::Mat record = encodeClassificationResult(withText(""));
    EXPECT_EQ(encodedSize(withText("")), 29u);
    EXPECT_EQ(record.size(), cv::Size(6, 6));
    EXPECT_EQ(record.type(), CV_8UC1);
    EXPECT_EQ(readAt<std::int32_t>(record, 5), -1);
    EXPECT_EQ(readAt<std::uint64_t>(record, 9), 0u);
    // The reserved byte and the unused tail are cleared.
    EXPECT_EQ(record.data[4], 0);
    for (int i = 29; i < 36; ++i)
        EXPECT_EQ(record.data[i], 0) << i;
}

TEST(ResultRecord, SideIsCeilingOfSquareRoot)
{
    // With the 29 fixed bytes the texts give 36, 37, 49 and 50 bytes. 36 and 49 are perfect
    // squares and just fit sides 6 and 7; one byte more needs the next side.
    const struct {
        std::size_t textBytes;
        int side;
    } cases[] = {{7, 6}, {8, 7}, {20, 7}, {21, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.textBytes);
        const cv::Mat record = encodeClassificationResult(withText(std::string(c.textBytes, 'x')));
        EXPECT_EQ(record.rows, c.side);
        EXPECT_EQ(record.cols, c.side);
    }
}

TEST(ResultRecord, CandidateEntryLayout)
{
    ClassificationResult result;
    result.kind = 4;
    result.status = 1;
    result.metadata = {"ab", 11, -12};
    result.candidates = {{"P1", "S22", {}, {}}, {"", "", {0.5f, 0.25f}, {1.0f}}};
    // 29 + 2 + (24 + 2 + 3) + (24 + 8 + 4)
    EXPECT_EQ(encodedSize(result), 96u);

    const cv::Mat record = encodeClassificationResult(result);
    // The two text bytes at 17 push the numbers to 19 and 23 and the candidate count to 27, so the
    // first candidate starts at 31. Its identifiers each have an 8-byte length: 2 at 31 with "P1"
    // at 39, then 3 at 41 with "S22" at 49. Both of its value lists are empty, leaving just their
    // counts at 52 and 56, and the second candidate starts at 60.
    EXPECT_EQ(readAt<std::int32_t>(record, 0), 4);
    EXPECT_EQ(readAt<std::int32_t>(record, 5), 1);
    EXPECT_EQ(readAt<std::uint64_t>(record, 9), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data + 17), 2), "ab");
    EXPECT_EQ(readAt<std::int32_t>(record, 19), 11);
    EXPECT_EQ(readAt<std::int32_t>(record, 23), -12);
    EXPECT_EQ(readAt<std::int32_t>(record, 27), 2);
    EXPECT_EQ(readAt<std::uint64_t>(record, 31), 2u);
    EXPECT_EQ(readAt<std::uint64_t>(record, 41), 3u);
    EXPECT_EQ(readAt<std::int32_t>(record, 52), 0);
    EXPECT_EQ(readAt<std::int32_t>(record, 56), 0);
    // Second candidate: two empty identifiers, then its value lists.
    EXPECT_EQ(readAt<std::int32_t>(record, 76), 2);
    EXPECT_EQ(readAt<float>(record, 80), 0.5f);
    EXPECT_EQ(readAt<float>(record, 84), 0.25f);
    EXPECT_EQ(readAt<std::int32_t>(record, 88), 1);
    EXPECT_EQ(readAt<float>(record, 92), 1.0f);
}

TEST(ResultRecord, DecodeReadsBackWhatWasEncoded)
{
    ClassificationResult result;
    result.kind = 2;
    result.status = 1;
    // The largest 32-bit value, a negative number, an empty identifier and lists of unequal length
    // would show a narrowed field or a list read with the wrong count.
    result.metadata = {"board 17", -5, 2147483647};
    result.candidates = {{"A", "rev1", {0.9f, 0.8f, 1.0f}, {0.1f}}, {"B", "", {}, {0.2f, 0.3f}}};

    const ClassificationResult back = decodeClassificationResult(encodeClassificationResult(result));
    EXPECT_EQ(back.kind, 2);
    EXPECT_EQ(back.status, 1);
    EXPECT_EQ(back.metadata.text, "board 17");
    EXPECT_EQ(back.metadata.number0, -5);
    EXPECT_EQ(back.metadata.number1, 2147483647);
    ASSERT_EQ(back.candidates.size(), 2u);
    EXPECT_EQ(back.candidates[0].primaryId, "A");
    EXPECT_EQ(back.candidates[0].secondaryId, "rev1");
    EXPECT_EQ(back.candidates[0].originValues, result.candidates[0].originValues);
    EXPECT_EQ(back.candidates[0].rotatedValues, result.candidates[0].rotatedValues);
    EXPECT_EQ(back.candidates[1].originValues, result.candidates[1].originValues);
    EXPECT_EQ(back.candidates[1].rotatedValues, result.candidates[1].rotatedValues);
}

TEST(ResultRecord, DecodeRefusesMalformedMatrices)
{
    const cv::Mat good = encodeClassificationResult(withText("abc"));
    // Works on a clone, so the cases do not affect each other. The number of bytes overwritten
    // follows the type of value, which is why the callers spell out 64-bit and 32-bit integers.
    // With the text "abc" the candidate count lies at 17 + 3 + 4 + 4 = 28.
    auto patched = [&](std::size_t at, auto value) {
        cv::Mat record = good.clone();
        std::memcpy(record.data + at, &value, sizeof value);
        return record;
    };
    const struct {
        const char* name;
        cv::Mat record;
        const char* message;
    } cases[] = {
        {"empty", cv::Mat(), "result record: expected a non-empty square 8-bit single-channel matrix"},
        {"not square", cv::Mat(6, 7, CV_8UC1, cv::Scalar(0)),
         "result record: expected a non-empty square 8-bit single-channel matrix"},
        {"float", cv::Mat(6, 6, CV_32FC1, cv::Scalar(0)),
         "result record: expected a non-empty square 8-bit single-channel matrix"},
        {"too small", cv::Mat(2, 2, CV_8UC1, cv::Scalar(0)), "result record: reserved byte runs past the end of the matrix"},
        {"text longer than matrix", patched(9, std::uint64_t{1} << 62),
         "result record: metadata.text runs past the end of the matrix"},
        {"negative candidate count", patched(28, std::int32_t{-1}),
         "result record: candidate count runs past the end of the matrix"},
        {"candidate count too large", patched(28, std::int32_t{1000}),
         "result record: candidate count runs past the end of the matrix"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW_MSG(decodeClassificationResult(c.record), ResultDecodeError, c.message);
    }
}

TEST(ResultRecord, DecodeRefusesValueCountPastTheEnd)
{
    ClassificationResult result;
    result.status = 1;
    result.candidates = {{"A", "B", {1.0f}, {}}};
    cv::Mat record = encodeClassificationResult(result);
    // 2^28 floats would take 2^30 bytes, while the 8x8 record has 13 bytes left behind this count
    // at offset 47.
    const std::int32_t huge = 1 << 28;
    // kind, reserved, status, text count, two numbers, candidate count, two ids
    std::memcpy(record.data + 29 + 9 + 9, &huge, sizeof huge);
    EXPECT_THROW_MSG(decodeClassificationResult(record), ResultDecodeError,
                     "result record: originValues runs past the end of the matrix");
}
