// Throughput of one classify call on a 20-megapixel board, and of the
// per-candidate stretching on its half-size image. Each benchmark checks its
// output so that a faster wrong answer fails.
#include "PCBClassificationFlow.h"
#include "Stretching.h"

#include <ClassificationResult.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <stdexcept>

namespace {

const cv::Size boardSize(5472, 3648);

cv::Mat drawBoard()
{
    cv::Mat board(boardSize, CV_8UC3, cv::Scalar(40, 70, 30));
    cv::RNG rng(11);
    for (int i = 0; i < 3000; ++i) {
        const cv::Point a(rng.uniform(0, boardSize.width), rng.uniform(0, boardSize.height));
        const cv::Point b = a + cv::Point(rng.uniform(-300, 300), rng.uniform(-300, 300));
        if (i % 4 == 0)
            cv::circle(board, a, rng.uniform(8, 30), cv::Scalar(190, 210, 220), -1);
        else
            cv::line(board, a, b, cv::Scalar(200, 220, 230), rng.uniform(4, 12));
    }
    return board;
}

const cv::Mat& board()
{
    static const cv::Mat image = drawBoard();
    return image;
}

PCBOfflineDataRef boardDataSet(const std::string& id)
{
    PCBOfflineDataRef handle;
    handle.kind = 1;
    handle.primaryId = id;
    handle.status = 1;
    handle.dataObject = std::make_shared<PCBOfflineData>();
    auto& data = *handle.dataObject;
    data.calibrationJson = {{"pixelSize", {1.0, 1.0}}};
    data.classification.referencePixelSize = 1.0f;
    data.rgbWeights[0] = data.rgbWeights[1] = data.rgbWeights[2] = 1.0f / 3.0f;
    cv::Mat grey;
    cv::cvtColor(board(), grey, cv::COLOR_BGR2GRAY);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col) {
            const cv::Point at(400 + col * 1300, 400 + row * 1300);
            data.classification.patternTargets.push_back(
                {grey(cv::Rect(at, cv::Size(128, 128))).clone(), at, cv::Size(900, 900)});
        }
    return handle;
}

void classifyBoard(benchmark::State& state)
{
    const auto candidates = static_cast<int>(state.range(0));
    PCBClassificationFlow flow;
    std::vector<PCBOfflineDataRef> list;
    for (int i = 0; i < candidates; ++i)
        list.push_back(boardDataSet("product" + std::to_string(i)));
    flow.setOfflineDataList(list);
    for (auto _ : state) {
        const ClassificationResult result = decodeClassificationResult(flow.classify(board(), {}));
        if (result.status != 1 || result.candidates.size() != list.size())
            throw std::logic_error("classify did not classify every candidate");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(classifyBoard)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void stretchHalfBoard(benchmark::State& state)
{
    cv::Mat half;
    cv::resize(board(), half, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
    const Stretching stretching{Stretching::Params{}};
    float weights[4] = {1.0f / 3, 1.0f / 3, 1.0f / 3, 0.0f};
    cv::Mat grey;
    int conductorGL = 0;
    for (auto _ : state) {
        stretching.stretch(half, weights, grey, conductorGL);
        if (grey.size() != half.size() || conductorGL <= 0)
            throw std::logic_error("stretching gave no grey image");
    }
}
BENCHMARK(stretchHalfBoard)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
