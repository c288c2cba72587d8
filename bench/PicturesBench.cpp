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
//
// report_pages: the report of a long run (20,000 images; 1,200 in the smoke
// run) as pcb-classify keeps it: each image's row added, the pages rewritten
// every 560 images (two seconds at 280 images per second). first_ms and
// last_ms: the report's time for the run's first and last 1,000 images;
// index_kB and largest_page_kB: the page sizes at the end; in_use_growth_MB:
// the allocator's bytes in use after the last image over those after the
// first 1,000 (mallinfo2).

#include "BenchMain.h"
#include "BenchScene.h"
#include "PassRecorder.h"
#include "PictureFolders.h"

#include "RunReport.h"

#include <ClassificationResult.h>
#include <PCBProductNumberClassifier.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <malloc.h>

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

// A row as a run of the example boards gives it: three candidates, both
// passes' values, a thumbnail and an overlay each; every seventh row failed.
ReportRow exampleRow(std::size_t i)
{
    ReportRow row;
    row.image = "boards/board-" + std::to_string(100000 + i) + ".png";
    row.thumbnail = "thumbnails/board-" + std::to_string(100000 + i) + ".jpg";
    if (i % 7 == 0) {
        row.error = "cannot read image: no such file";
        return row;
    }
    row.result.status = ClassificationResult::Classified;
    for (const char* product : {"PCB-4711", "PCB-4712", "PCB-4713"}) {
        row.result.candidates.push_back({product, "A", std::vector<float>(24, 0.9f), std::vector<float>(24, 0.2f)});
        row.overlays.push_back("overlays/board-" + std::to_string(100000 + i) + "." + product + ".png");
    }
    row.verdict = chooseVerdict(row.result);
    row.verdict.scores.assign(3, {{1.0, 0.9, 24, 24}, {0.0, 0.2, 0, 24}});
    return row;
}

double inUseMB()
{
    return static_cast<double>(mallinfo2().uordblks) / 1e6;
}

void reportPages(benchmark::State& state)
{
    const std::size_t images = smokeRun ? 1200 : 20000;
    constexpr std::size_t rewriteEvery = 560;
    constexpr std::size_t window = 1000;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "pcb-bench-report";
    for (auto _ : state) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        RunReport report(dir, images);
        Clock::duration total{}, first{}, last{};
        double settledMB = 0;
        for (std::size_t i = 1; i <= images; ++i) {
            const ReportRow row = exampleRow(i);
            const auto begin = Clock::now();
            report.add(row);
            if (i == 1 || i % rewriteEvery == 0 || i == images)
                report.write("images " + std::to_string(i));
            const Clock::duration spent = Clock::now() - begin;
            total += spent;
            (i <= window ? first : last) += i <= window || i > images - window ? spent : Clock::duration{};
            if (i == window)
                settledMB = inUseMB();
        }
        std::uintmax_t largest = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            largest = std::max(largest, entry.file_size());
        state.SetIterationTime(std::chrono::duration<double>(total).count());
        state.counters["first_ms"] = millis(first);
        state.counters["last_ms"] = millis(last);
        state.counters["index_kB"] = static_cast<double>(std::filesystem::file_size(dir / "index.html")) / 1e3;
        state.counters["largest_page_kB"] = static_cast<double>(largest) / 1e3;
        state.counters["in_use_growth_MB"] = inUseMB() - settledMB;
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
        auto* pages = benchmark::RegisterBenchmark("report_pages", &reportPages);
        pages->Iterations(1)->Repetitions(smokeRun ? 1 : 3)->UseManualTime()->Unit(benchmark::kMillisecond);
    });
}
