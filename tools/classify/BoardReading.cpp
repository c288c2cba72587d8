#include "BoardReading.h"

#include "InputFile.h"
#include "LibraryOutput.h"

#include <opencv2/imgcodecs.hpp>

#include <fstream>
#include <stdexcept>

namespace {

// Why an image has no board, in one line.
class ImageFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

cv::Mat readBoard(const std::string& image)
{
    // A directory among the arguments stands for its images and never comes here.
    if (const std::string reason = notAWholeImageFile(image); !reason.empty())
        throw ImageFailure(reason);
    cv::Mat board;
    try {
        board = cv::imread(image, cv::IMREAD_COLOR);
    } catch (const cv::Exception& e) {
        // OpenCV refuses an image whose header states more pixels than its
        // limit (OPENCV_IO_MAX_IMAGE_PIXELS, 2^30 by default; 2^20 a side)
        // with an error from this check.
        if (e.func == "validateInputImageSize")
            throw ImageFailure("larger than OpenCV's pixel limit");
        throw ImageFailure("OpenCV cannot decode it: " + oneLine(e.what()));
    }
    if (board.empty())
        throw ImageFailure(std::ifstream(image) ? "not an image OpenCV can read" : "cannot open the file");
    return board;
}

} // namespace

LoadedBoard loadBoard(const ImageArgument& input)
{
    if (!input.error.empty())
        return {{}, "cannot read directory", input.error};
    try {
        return {readBoard(input.path), "", ""};
    } catch (const ImageFailure& e) {
        return {{}, "cannot read image", e.what()};
    }
}
