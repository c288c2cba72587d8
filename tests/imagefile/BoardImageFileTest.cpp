#include "TestSupport.h"

#include <BoardImageFile.h>
#include <ImageHeader.h>
#include <ImageIntegrity.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using ImageHeaderTest = WorkDirTest;
using BoardImageFileTest = WorkDirTest;

// The header's size for every format the decoder would allocate from, as
// OpenCV writes them; none for a format not read here or a header cut short.
TEST_F(ImageHeaderTest, DeclaredSizeOfEachFormat)
{
    const cv::Mat image(37, 53, CV_8UC3, cv::Scalar(10, 200, 90));
    for (const char* name : {"a.png", "a.jpg", "a.bmp", "a.ppm", "a.pgm"}) {
        SCOPED_TRACE(name);
        cv::Mat written = image;
        if (std::string(name) == "a.pgm")
            cv::cvtColor(image, written, cv::COLOR_BGR2GRAY);
        ASSERT_TRUE(cv::imwrite(name, written));
        const std::optional<cv::Size> size = declaredImageSize(name);
        ASSERT_TRUE(size);
        EXPECT_EQ(*size, cv::Size(53, 37));
    }
    std::ofstream("comment.pgm") << "P5\n# a comment\n  640 # more\n480\n255\n";
    EXPECT_EQ(declaredImageSize("comment.pgm"), cv::Size(640, 480));
    std::ofstream("a.tif", std::ios::binary) << std::string("II*\0\x08\0\0\0", 8) << std::string(64, '\0');
    std::ofstream("cut.png", std::ios::binary) << std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIH", 14);
    std::ofstream("cut.jpg", std::ios::binary) << std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10);
    std::ofstream("text.txt") << "P6 is not a header here";
    for (const char* name : {"a.tif", "cut.png", "cut.jpg", "text.txt", "missing.png"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(declaredImageSize(name));
    }
}

// A JPEG whose frame header follows a large application segment (a
// camera's EXIF block with its thumbnail) is still measured.
TEST_F(ImageHeaderTest, JpegFrameAfterApplicationSegments)
{
    std::vector<uchar> bytes;
    ASSERT_TRUE(cv::imencode(".jpg", cv::Mat(21, 34, CV_8UC3, cv::Scalar::all(128)), bytes));
    const std::string app1 = std::string("\xFF\xE1\xFF\xF0", 4) + std::string(0xFFF0 - 2, 'x');
    const std::string whole(bytes.begin(), bytes.end());
    std::ofstream("exif.jpg", std::ios::binary) << whole.substr(0, 2) << app1 << app1 << whole.substr(2);
    EXPECT_EQ(declaredImageSize("exif.jpg"), cv::Size(34, 21));
    EXPECT_EQ(readBoardImage("exif.jpg").size(), cv::Size(34, 21));
}

// readBoardImage refuses a board beyond its budget before decoding and reads
// one within it.
TEST_F(BoardImageFileTest, BudgetBoundsWhatIsDecoded)
{
    ASSERT_TRUE(cv::imwrite("board.png", cv::Mat(100, 200, CV_8UC3, cv::Scalar::all(50))));
    EXPECT_EQ(readBoardImage("board.png", 20000).size(), cv::Size(200, 100));
    EXPECT_THROW_MSG(readBoardImage("board.png", 19999), BoardImageError,
                     "its header declares 200 x 100 pixels, more than the 19999 a board image may have");
}

// The board is what OpenCV's own reader makes of the file, EXIF orientation
// included, also under a name outside ASCII (read through its UTF-8 text on
// every system).
TEST_F(BoardImageFileTest, BoardAsOpenCVReadsIt)
{
    cv::Mat image(20, 40, CV_8UC3, cv::Scalar(0, 0, 0));
    image.colRange(0, 10).setTo(cv::Scalar(255, 128, 0));
    std::vector<uchar> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", image, jpeg));
    // An EXIF block whose orientation (6) turns the picture by 90 degrees.
    const std::string tiff = std::string("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0", 26);
    const std::string app1 = std::string("Exif\0\0", 6) + tiff;
    const std::string segment = std::string("\xFF\xE1", 2) + char((app1.size() + 2) >> 8) + char((app1.size() + 2) & 0xFF) + app1;
    const std::string whole(jpeg.begin(), jpeg.end());
    std::ofstream("turned.jpg", std::ios::binary) << whole.substr(0, 2) << segment << whole.substr(2);
    ASSERT_TRUE(cv::imwrite("plain.png", image));
    const std::string named = "pr\xC3\xBC" "fung.png";
    std::filesystem::copy_file("plain.png", std::filesystem::u8path(named));

    for (const char* file : {"turned.jpg", "plain.png"}) {
        SCOPED_TRACE(file);
        const cv::Mat read = readBoardImage(file);
        const cv::Mat expected = cv::imread(file, cv::IMREAD_COLOR);
        ASSERT_EQ(read.size(), expected.size());
        EXPECT_EQ(cv::norm(read, expected, cv::NORM_INF), 0.0);
    }
    EXPECT_EQ(readBoardImage("turned.jpg").size(), cv::Size(20, 40));
    EXPECT_EQ(cv::norm(readBoardImage(named), cv::imread("plain.png", cv::IMREAD_COLOR), cv::NORM_INF), 0.0);
}

namespace {

std::string encoded(const char* format, const cv::Mat& image, const std::vector<int>& parameters = {})
{
    std::vector<uchar> bytes;
    EXPECT_TRUE(cv::imencode(format, image, bytes, parameters));
    return std::string(bytes.begin(), bytes.end());
}

void writeFile(const std::string& name, const std::string& bytes)
{
    std::ofstream(name, std::ios::binary) << bytes;
}

// A board with detail everywhere, so that every part of a scan codes some.
cv::Mat noisyBoard()
{
    cv::Mat image(96, 128, CV_8UC3);
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
    return image;
}

} // namespace

// Coded data that the decoders fill in with a warning of their own (a JPEG
// cut short with its end marker put back, bad codes or restart markers in
// its scans, a PNG chunk whose CRC fails, critical or not) is refused before
// decoding, saying what is damaged.
TEST_F(BoardImageFileTest, DamagedCodedDataIsCorrupt)
{
    const std::string jpeg = encoded(".jpg", noisyBoard());
    const std::string end = "\xFF\xD9";
    writeFile("half.jpg", jpeg.substr(0, jpeg.size() / 2) + end);
    // Stuffed 0xFF bytes are runs of one bits, which no Huffman code is;
    // near the end of the scan libjpeg decodes bit by bit, and says so.
    std::string badCode = jpeg;
    badCode.replace(jpeg.size() - 40, 8, std::string("\xFF\0\xFF\0\xFF\0\xFF\0", 8));
    writeFile("bad-code.jpg", badCode);
    // Restart markers count 0 to 7; the second one renumbered.
    std::string restarts = encoded(".jpg", noisyBoard(), {cv::IMWRITE_JPEG_RST_INTERVAL, 1});
    const std::size_t second = restarts.find("\xFF\xD1", restarts.rfind("\xFF\xDA"));
    ASSERT_NE(second, std::string::npos);
    restarts[second + 1] = '\xD5';
    writeFile("restarts.jpg", restarts);

    const std::string png = encoded(".png", noisyBoard());
    const std::size_t idat = png.find("IDAT") - 4;
    std::string idatByte = png;
    idatByte[idat + 20] ^= 0x55;
    writeFile("idat.png", idatByte);
    // An ancillary chunk, which libpng would drop with a warning.
    const std::string text = std::string("\0\0\0\x04tEXta\0bc\0\0\0\0", 16);
    writeFile("text.png", png.substr(0, 33) + text + png.substr(33));
    std::string longChunk = png;
    longChunk.replace(idat, 4, "\x7F\0\0\0");
    writeFile("long-chunk.png", longChunk);

    struct Case {
        const char* file;
        std::string reason;
    };
    const Case cases[] = {
        {"half.jpg", "corrupt (its scan data ends early)"},
        {"bad-code.jpg", "corrupt (a bad code in its scan data)"},
        {"restarts.jpg", "corrupt (a restart marker out of place)"},
        {"idat.png", "corrupt (the CRC of chunk IDAT at byte " + std::to_string(idat) + " fails)"},
        {"text.png", "corrupt (the CRC of chunk tEXt at byte 33 fails)"},
        {"long-chunk.png", "truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_THROW_MSG(readBoardImage(c.file), BoardImageError, c.reason);
    }
}

// What libjpeg only notes (bytes a camera put before a marker) leaves the
// pixels as OpenCV decodes them; a file libjpeg cannot read at all is the
// decoder's to refuse, in its words.
TEST_F(BoardImageFileTest, HarmlessWarningsStillRead)
{
    const std::string jpeg = encoded(".jpg", noisyBoard());
    writeFile("plain.jpg", jpeg);
    writeFile("extraneous.jpg", jpeg.substr(0, jpeg.size() - 2) + std::string(3, '\0') + "\xFF\xD9");
    const cv::Mat read = readBoardImage("extraneous.jpg");
    const cv::Mat expected = cv::imread("plain.jpg", cv::IMREAD_COLOR);
    ASSERT_EQ(read.size(), expected.size());
    EXPECT_EQ(cv::norm(read, expected, cv::NORM_INF), 0.0);

    writeFile("no-frame.jpg", std::string("\xFF\xD8\xFF\xFE\0\x04xx\xFF\xDA\0\x02\xFF\xD9", 14));
    EXPECT_THROW_MSG(readBoardImage("no-frame.jpg"), BoardImageError, "not an image OpenCV can read");
}

// The bytes of a JPEG that end inside its scan data, which readBoardImage
// refuses as truncated before, are corrupt to the check itself; other
// formats are the decoder's to judge.
TEST(ImageIntegrity, ScanDataEndingWithTheBytes)
{
    const std::string jpeg = encoded(".jpg", noisyBoard());
    const std::string half = jpeg.substr(0, jpeg.size() / 2);
    EXPECT_EQ(notIntactImageData(std::vector<unsigned char>(half.begin(), half.end())),
              "corrupt (the file ends inside its scan data)");
    EXPECT_EQ(notIntactImageData(std::vector<unsigned char>(jpeg.begin(), jpeg.end())), "");
    const std::string bmp = encoded(".bmp", noisyBoard());
    EXPECT_EQ(notIntactImageData(std::vector<unsigned char>(bmp.begin(), bmp.end())), "");
}
