// What reading a board image file costs, and how much of it the check of its
// coded data takes, on the benchmark's 20-megapixel scene written as a camera
// writes it (JPEG, quality 92) and as a PNG. Every read is checked against
// OpenCV's decode of the same bytes.
//
//   pcb_bench_imagefile           the figures (medians of 11 runs)
//   pcb_bench_imagefile --smoke   one run, to check that it builds and works
//
// read_board: readBoardImage, the file read, checked and decoded (the
// benchmark's time); decode_ms: OpenCV's decode of the same bytes alone, as
// the read was before the check; check_ms: the check alone (libjpeg's walk of
// every scan at an eighth of the size, or the CRC of every PNG chunk);
// check_over_decode: what the check adds to the decode.

#include "BenchMain.h"
#include "BenchScene.h"
#include "ImageIntegrity.h"

#include <BoardImageFile.h>
#include <FileBytes.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool smokeRun = false;

double millis(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The scene written once per format into a folder of the temporary folder,
// removed at the end.
class SceneFiles {
public:
    SceneFiles() : dir(std::filesystem::temp_directory_path() / "pcb-bench-imagefile")
    {
        std::filesystem::create_directories(dir);
        if (!cv::imwrite((dir / "scene.jpg").string(), bench::scene(), {cv::IMWRITE_JPEG_QUALITY, 92}) ||
            !cv::imwrite((dir / "scene.png").string(), bench::scene()))
            throw std::runtime_error("cannot write the scene's files into " + dir.string());
    }
    ~SceneFiles() { std::filesystem::remove_all(dir); }

    std::string path(const char* format) const { return (dir / ("scene." + std::string(format))).string(); }

private:
    std::filesystem::path dir;
};

const SceneFiles& sceneFiles()
{
    static const SceneFiles files;
    return files;
}

void readBoard(benchmark::State& state, const char* format)
{
    const std::string path = sceneFiles().path(format);
    const std::vector<uchar> bytes = *fileBytes(std::filesystem::u8path(path));
    for (auto _ : state) {
        const auto begin = Clock::now();
        const cv::Mat board = readBoardImage(path);
        const auto read = Clock::now();
        const cv::Mat decoded = cv::imdecode(bytes, cv::IMREAD_COLOR);
        const auto decodedAt = Clock::now();
        const std::string damage = notIntactImageData(bytes);
        const auto checked = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(read - begin).count());
        if (!damage.empty() || board.size() != bench::sceneSize || cv::norm(board, decoded, cv::NORM_INF) != 0.0)
            throw std::logic_error(std::string("the scene's ") + format + " was not read as OpenCV decodes it");
        state.counters["decode_ms"] = millis(decodedAt - read);
        state.counters["check_ms"] = millis(checked - decodedAt);
        state.counters["check_over_decode"] = millis(checked - decodedAt) / millis(decodedAt - read);
    }
}

void registerAll()
{
    for (const char* format : {"jpg", "png"}) {
        auto* b = benchmark::RegisterBenchmark((std::string("read_board/") + format).c_str(), readBoard, format);
        b->Iterations(1)->Repetitions(smokeRun ? 1 : 11)->UseManualTime()->Unit(benchmark::kMillisecond);
        if (!smokeRun)
            b->ReportAggregatesOnly(true);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv, smokeRun, registerAll);
}
