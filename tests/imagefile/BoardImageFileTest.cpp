#include "TestSupport.h"

#include <BoardImageFile.h>
#include <ImageHeader.h>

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
