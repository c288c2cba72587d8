// What pcb-classify's pictures (--overlay and --report together) cost beside
// the classify call, on the benchmark's 20-megapixel board with four
// candidates, as a run makes them: the passes drawn during the call (the
// pass observer), the previous image's overlays and thumbnail put together,
// encoded and written into an overlay folder and the report's on a thread of
// their own meanwhile. A program of its own, as it uses the exported library
// through the tool's parts. Every call's record is checked.
//
//   pcb_bench_pictures           the figures (medians of repeated runs)
//   pcb_bench_pictures --smoke   one run, to check that it builds and works
//
// ratio: the time per image with the pictures over the call without them
// (the goal is at most 1.3); pictures_ms: one image's pictures alone, on the
// calling thread.

#include "BenchMain.h"
#include "BenchScene.h"
#include "PassRecorder.h"
#include "PictureFolders.h"

#include <ClassificationResult.h>
#include <PCBProductNumberClassifier.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool smokeRun = false;

double millis(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The board's own product named upright, as the benchmark's board must give.
ClassificationVerdict checkedVerdict(const cv::Mat& record)
{
    const ClassificationVerdict verdict = chooseVerdict(decodeClassificationResult(record));
    if (verdict.candidate != 0 || orientationOf(verdict) != Orientation::Upright)
        throw std::logic_error("the board's own product was not named upright");
    return verdict;
}

void throwProblems(const std::vector<std::string>& problems)
{
    if (!problems.empty())
        throw std::runtime_error(problems.front());
}

void picturesCost(benchmark::State& state)
{
    const cv::Mat& board = bench::scene();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "pcb-bench-pictures";
    const PictureFolders folders{{dir / "overlay", dir / "report" / "overlays"}, dir / "report"};
    for (const auto& folder : {folders.overlays[0], folders.overlays[1], dir / "report" / "thumbnails"})
        std::filesystem::create_directories(folder);
    PCBProductNumberClassifier observed(bench::freshDataSets());
    PassRecorder recorder(640, false);
    observed.setPassObserver([&recorder](const PassFacts& pass) { recorder.observe(pass); });
    const auto observedCall = [&] {
        recorder.startImage("scene.png", "scene");
        const ClassificationVerdict verdict = checkedVerdict(observed.classify(board));
        return ImagePictures{"scene", board, std::move(recorder.drawn), verdict, "record"};
    };
    ImagePictures previous = observedCall();
    for (auto _ : state) {
        PCBProductNumberClassifier plain(bench::freshDataSets());
        const auto plainBegin = Clock::now();
        checkedVerdict(plain.classify(board));
        const double plainMs = millis(Clock::now() - plainBegin);

        const auto picturesBegin = Clock::now();
        throwProblems(writeImagePictures(folders, previous));
        const double picturesMs = millis(Clock::now() - picturesBegin);

        PictureWriter writer(folders);
        const auto runBegin = Clock::now();
        writer.start(std::move(previous));
        previous = observedCall();
        throwProblems(writer.finish());
        const double runMs = millis(Clock::now() - runBegin);

        state.SetIterationTime(runMs / 1e3);
        state.counters["call_ms"] = plainMs;
        state.counters["pictures_ms"] = picturesMs;
        state.counters["ratio"] = runMs / plainMs;
    }
    std::filesystem::remove_all(dir);
}

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv, smokeRun, [] {
        auto* b = benchmark::RegisterBenchmark("pictures", &picturesCost);
        b->Iterations(1)->Repetitions(smokeRun ? 1 : 7)->UseManualTime()->Unit(benchmark::kMillisecond);
        if (!smokeRun)
            b->ReportAggregatesOnly(true);
    });
}
