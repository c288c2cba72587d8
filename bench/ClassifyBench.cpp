// The classify call on a 20-megapixel board with four candidates, at one,
// two and all threads: the call itself, its phases, and the floors the
// work cannot go below (one colour conversion of the half-size image, the
// template correlations the passes made, replayed alone and replayed side by
// side), and the growth of the memory in use over thousands of calls on a
// small board. Every benchmark checks the record, so that a faster wrong
// answer fails.
//
//   pcb_bench                  the figures (medians of repeated calls)
//   pcb_bench --smoke          every benchmark once, one call each (a few for the growth)
#include "BenchMain.h"
#include "BenchScene.h"
#include "MemoryInUse.h"

#include "PCBClassificationFlow.h"
#include "ScopedThreadCount.h"
#include "SearchScale.h"

#include <ClassificationResult.h>
#include <ClassifyProbe.h>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <malloc.h>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool smokeRun = false;

double millis(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double processCpuMillis()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The process's resident set in MB: the current one, or its peak since the
// last resetPeakResident.
double residentMegabytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(std::strlen(field))) / 1024.0;
    return 0.0;
}

// Hands freed memory back to the system, so that the resident set is what is
// in use, and restarts the peak from there.
void resetPeakResident()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Both thread pools a host controls, OpenMP's and OpenCV's, set for one
// benchmark and restored after it.
struct HostThreads {
    explicit HostThreads(int threads) : openmp(threads), opencv(threads, ThreadPool::OpenCV) {}

    const ScopedThreadCount openmp;
    const ScopedThreadCount opencv;
};

int threadsOf(const benchmark::State& state)
{
    return static_cast<int>(state.range(0));
}

// One call on fresh data sets, checked: every candidate classified, the
// board's own product found upright.
ClassificationResult classifyOnce(const cv::Mat& board)
{
    PCBClassificationFlow flow;
    flow.setOfflineDataList(bench::freshDataSets());
    return decodeClassificationResult(flow.classify(board, {}));
}

// Every candidate classified, and the board's own product named upright by
// the default verdict rule.
void check(const ClassificationResult& result)
{
    if (result.status != ClassificationResult::Classified || result.candidates.size() != bench::candidateCount)
        throw std::logic_error("classify did not classify every candidate");
    const ClassificationVerdict verdict = chooseVerdict(result);
    if (verdict.candidate != 0 || orientationOf(verdict) != Orientation::Upright)
        throw std::logic_error("the board's own product was not found upright");
}

// Wall time (manual), and CPU time of the call including what idle threads
// burn in the 20 ms after it.
void classifyCall(benchmark::State& state)
{
    const HostThreads threads(threadsOf(state));
    const cv::Mat& board = bench::scene();
    for (auto _ : state) {
        PCBClassificationFlow flow;
        flow.setOfflineDataList(bench::freshDataSets());
        const double cpuBefore = processCpuMillis();
        const auto begin = Clock::now();
        const cv::Mat encoded = flow.classify(board, {});
        const auto end = Clock::now();
        const double cpuCall = processCpuMillis() - cpuBefore;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const double cpuWithTail = processCpuMillis() - cpuBefore;
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        check(decodeClassificationResult(encoded));
        state.counters["cpu_ms"] = cpuWithTail;
        state.counters["cpu_call_ms"] = cpuCall;
    }
}

// The resident set a call adds at its peak, starting from memory handed back
// to the system (so a warm allocator does not hide it). The pages are fresh,
// so this call's time is not the classify time.
void peakMemory(benchmark::State& state)
{
    const HostThreads threads(threadsOf(state));
    const cv::Mat& board = bench::scene();
    for (auto _ : state) {
        PCBClassificationFlow flow;
        flow.setOfflineDataList(bench::freshDataSets());
        resetPeakResident();
        const double residentBefore = residentMegabytes("VmRSS:");
        const auto begin = Clock::now();
        const cv::Mat encoded = flow.classify(board, {});
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
        const double peak = residentMegabytes("VmHWM:");
        check(decodeClassificationResult(encoded));
        state.counters["rss_before_MB"] = residentBefore;
        state.counters["rss_growth_MB"] = peak - residentBefore;
        // What the call may hold besides the input image, which is resident
        // before it: the half-size colour image, 2 x candidates + threads
        // half-size grey images, and 64 MB.
        const cv::Size half = board.size() / 2;
        const double halfGrey = half.area() / (1024.0 * 1024.0);
        state.counters["growth_bound_MB"] =
            3 * halfGrey + (2 * bench::candidateCount + threadsOf(state)) * halfGrey + 64.0;
    }
}

// Memory over a long run: how the allocator's bytes in use grow over 4,000
// calls of one flow on a small board, after 1,000 calls to settle, per 1,000
// calls; the time is that of the 4,000 calls.
void memoryGrowth(benchmark::State& state)
{
    const HostThreads threads(threadsOf(state));
    const int settle = smokeRun ? 10 : 1000;
    const int measured = smokeRun ? 10 : 4000;
    const cv::Mat board = soakBoard();
    for (auto _ : state) {
        PCBClassificationFlow flow;
        flow.setOfflineDataList({soakDataSet(board)});
        const auto call = [&] {
            if (decodeClassificationResult(flow.classify(board, {})).status != ClassificationResult::Classified)
                throw std::logic_error("classify did not classify the small board");
        };
        for (int i = 0; i < settle; ++i)
            call();
        const double before = static_cast<double>(allocatorBytesInUse());
        const auto begin = Clock::now();
        for (int i = 0; i < measured; ++i)
            call();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
        const double growth = static_cast<double>(allocatorBytesInUse()) - before;
        state.counters["in_use_MB"] = before / (1024.0 * 1024.0);
        state.counters["growth_kB_per_1000_calls"] = growth / 1024.0 * 1000.0 / measured;
    }
}

struct Span {
    ClassifyPhase phase;
    int index;
    Clock::time_point begin, end;
};

struct Correlation {
    int pass;
    cv::Mat image, templ; // copies when replaying, else empty
    cv::Size window;
    Clock::time_point begin, end;
};

// Collects the timing points of the calls made while it is installed.
class Recorder : public ClassifyProbe {
public:
    explicit Recorder(bool keepPixels) : keepPixels(keepPixels) { install(this); }
    ~Recorder() override { install(nullptr); }

    void phase(ClassifyPhase phase, int index, Clock::time_point begin, Clock::time_point end) override
    {
        const std::lock_guard<std::mutex> guard(mutex);
        spans.push_back({phase, index, begin, end});
    }
    void correlation(int pass, const cv::Mat& image, const cv::Mat& templ, Clock::time_point begin,
                     Clock::time_point end) override
    {
        Correlation c{pass, {}, {}, image.size(), begin, end};
        if (keepPixels) {
            c.image = image.clone();
            c.templ = templ.clone();
        }
        const std::lock_guard<std::mutex> guard(mutex);
        correlations.push_back(std::move(c));
    }

    // The points of one checked call on fresh data sets, and no more.
    void recordOneCall()
    {
        check(classifyOnce(bench::scene()));
        install(nullptr);
    }

    std::vector<Span> spans;
    std::vector<Correlation> correlations;

    // The round of a pass in which a correlation began; the pass too when the
    // search threads did not know it.
    const Span* roundOf(const Correlation& c) const
    {
        for (const Span& s : spans)
            if (s.phase == ClassifyPhase::Round && (c.pass < 0 || s.index == c.pass) && s.begin <= c.begin &&
                c.begin <= s.end)
                return &s;
        return nullptr;
    }

private:
    bool keepPixels;
    std::mutex mutex;
};

double spanMillis(const std::vector<Span>& spans, ClassifyPhase phase, int index)
{
    for (const Span& s : spans)
        if (s.phase == phase && s.index == index)
            return millis(s.end - s.begin);
    return 0.0;
}

// Time from the first begin to the last end of a phase's spans.
double phaseMillis(const std::vector<Span>& spans, ClassifyPhase phase)
{
    Clock::time_point first = Clock::time_point::max(), last = Clock::time_point::min();
    for (const Span& s : spans)
        if (s.phase == phase) {
            first = std::min(first, s.begin);
            last = std::max(last, s.end);
        }
    return first <= last ? millis(last - first) : 0.0;
}

// The sum of a phase's spans.
double totalMillis(const std::vector<Span>& spans, ClassifyPhase phase)
{
    double total = 0.0;
    for (const Span& s : spans)
        if (s.phase == phase)
            total += millis(s.end - s.begin);
    return total;
}

void classifyPhases(benchmark::State& state)
{
    const HostThreads threads(threadsOf(state));
    const cv::Mat& board = bench::scene();
    for (auto _ : state) {
        Recorder recorder(false);
        const auto begin = Clock::now();
        const ClassificationResult result = classifyOnce(board);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
        check(result);
        const auto& spans = recorder.spans;
        state.counters["halving_ms"] = spanMillis(spans, ClassifyPhase::Halving, -1);
        double stretchMax = 0.0;
        for (int c = 0; c < bench::candidateCount; ++c)
            stretchMax = std::max(stretchMax, spanMillis(spans, ClassifyPhase::Stretching, c));
        state.counters["stretch_max_per_candidate_ms"] = stretchMax;
        state.counters["stretching_ms"] = phaseMillis(spans, ClassifyPhase::Stretching);
        // The candidates share the threads band by band, so each one's span
        // covers the others' work too; the phase per candidate is its share.
        state.counters["stretching_per_candidate_ms"] =
            phaseMillis(spans, ClassifyPhase::Stretching) / bench::candidateCount;
        for (int p = 0; p < 2 * bench::candidateCount; ++p)
            state.counters["pass" + std::to_string(p) + "_ms"] = spanMillis(spans, ClassifyPhase::Pass, p);
        state.counters["matching_ms"] = phaseMillis(spans, ClassifyPhase::Pass);
        state.counters["encoding_ms"] = spanMillis(spans, ClassifyPhase::Encoding, -1);
        double area = 0.0, busy = 0.0;
        for (const Correlation& c : recorder.correlations) {
            area += c.window.area();
            busy += millis(c.end - c.begin);
        }
        state.counters["mt_calls"] = static_cast<double>(recorder.correlations.size());
        state.counters["mt_window_Mpx"] = area / 1e6;
        state.counters["mt_busy_ms"] = busy;
    }
}

// The tolerant second look on the straight board and on the tilted one: the
// passes' matching phase and the second looks', and how many passes looked
// again. The record must be the one without the second look, and on the
// tilted board the look must find most of its own targets.
void secondLookCost(benchmark::State& state)
{
    const HostThreads threads(threadsOf(state));
    const cv::Mat& board = state.range(1) ? bench::tiltedScene() : bench::scene();
    Tolerance tolerance;
    tolerance.secondLook = true;
    tolerance.startFromOneTarget = true;
    for (auto _ : state) {
        std::vector<PassFacts> passes;
        const PassObserver observe = [&passes](const PassFacts& facts) { passes.push_back(facts); };
        PCBClassificationFlow without;
        without.setOfflineDataList(bench::freshDataSets());
        const cv::Mat plain = without.classify(board, {});
        Recorder recorder(false);
        PCBClassificationFlow flow;
        flow.setOfflineDataList(bench::freshDataSets());
        const auto begin = Clock::now();
        const cv::Mat encoded = flow.classify(board, {}, observe, WeightsPolicy::EveryCall, tolerance);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
        if (!std::equal(plain.datastart, plain.dataend, encoded.datastart, encoded.dataend))
            throw std::logic_error("the second look changed the record");
        // A pass's span holds its second look.
        const double secondLook = totalMillis(recorder.spans, ClassifyPhase::SecondLook);
        const double described = totalMillis(recorder.spans, ClassifyPhase::Pass) - secondLook;
        state.counters["passes_ms"] = described;
        state.counters["second_look_ms"] = secondLook;
        state.counters["second_look_share"] = secondLook / described;
        state.counters["matching_ms"] = phaseMillis(recorder.spans, ClassifyPhase::Pass);
        int looked = 0, found = 0;
        for (const PassFacts& facts : passes) {
            looked += facts.secondLook.ran;
            found += facts.secondLook.found;
        }
        state.counters["passes_looking_again"] = looked;
        state.counters["found_on_second_look"] = found;
        if (state.range(1) && passes.front().secondLook.found < 12)
            throw std::logic_error("the second look did not find the tilted board's own targets");
    }
}

// One colour-to-grey conversion of the half-size image.
void cvtColorFloor(benchmark::State& state)
{
    const HostThreads threads(threadsOf(state));
    const cv::Mat half = makeSearchImage(bench::scene());
    cv::Mat grey;
    for (auto _ : state) {
        const auto begin = Clock::now();
        cv::cvtColor(half, grey, cv::COLOR_BGR2GRAY);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
    }
    if (grey.size() != half.size())
        throw std::logic_error("cvtColor gave no grey image");
}

// The correlations of one recorded call, replayed one after another on one
// thread: their total, the total spread over the threads, and the longest
// pass when each of its rounds runs its correlations side by side.
void correlationFloor(benchmark::State& state)
{
    const int threadCount = threadsOf(state);
    const HostThreads threads(threadCount);
    Recorder recorder(true);
    recorder.recordOneCall();
    for (auto _ : state) {
        double total = 0.0;
        std::map<const Span*, double> longestInRound;
        std::map<int, double> passFloor;
        for (const Correlation& c : recorder.correlations) {
            cv::Mat response;
            const auto begin = Clock::now();
            cv::matchTemplate(c.image, c.templ, response, cv::TM_CCOEFF_NORMED);
            const double took = millis(Clock::now() - begin);
            total += took;
            const Span* round = recorder.roundOf(c);
            longestInRound[round] = std::max(longestInRound[round], took);
        }
        for (const auto& [round, took] : longestInRound)
            passFloor[round ? round->index : -1] += took;
        double longestPass = 0.0;
        for (const auto& [pass, took] : passFloor)
            longestPass = std::max(longestPass, took);
        state.SetIterationTime(total / 1e3);
        state.counters["replay_total_ms"] = total;
        state.counters["replay_per_thread_ms"] = total / threadCount;
        state.counters["longest_pass_ms"] = longestPass;
        state.counters["matching_floor_ms"] = std::max(total / threadCount, longestPass);
        state.counters["mt_calls"] = static_cast<double>(recorder.correlations.size());
    }
}

// Runs every correlation of `replay` once on `threadCount` threads (the
// calling one included) that take them from one queue in the given order,
// and returns the wall time in ms.
double replayConcurrently(const std::vector<const Correlation*>& replay, int threadCount)
{
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        cv::Mat response;
        for (std::size_t i = next++; i < replay.size(); i = next++)
            cv::matchTemplate(replay[i]->image, replay[i]->templ, response, cv::TM_CCOEFF_NORMED);
    };
    const auto begin = Clock::now();
    std::vector<std::thread> others;
    for (int t = 1; t < threadCount; ++t)
        others.emplace_back(work);
    work();
    for (std::thread& other : others)
        other.join();
    return millis(Clock::now() - begin);
}

// The floor the hardware sets for one call's matching: its correlations
// replayed side by side from one queue, largest window first, with no
// dependencies between them (so no scheduling of passes and rounds can do
// better), beside a checked call measured in the same iteration; and the
// longest single correlation alone, which no scheduling can split.
void concurrentCorrelationFloor(benchmark::State& state)
{
    const int threadCount = threadsOf(state);
    const HostThreads threads(threadCount);
    Recorder recorder(true);
    recorder.recordOneCall();
    std::vector<const Correlation*> replay;
    double longestCall = 0.0;
    for (const Correlation& c : recorder.correlations) {
        replay.push_back(&c);
        cv::Mat response;
        const auto begin = Clock::now();
        cv::matchTemplate(c.image, c.templ, response, cv::TM_CCOEFF_NORMED);
        longestCall = std::max(longestCall, millis(Clock::now() - begin));
    }
    std::stable_sort(replay.begin(), replay.end(), [](const Correlation* a, const Correlation* b) {
        return a->window.area() > b->window.area();
    });
    for (auto _ : state) {
        double classify = 0.0, matching = 0.0;
        {
            Recorder phases(false);
            const auto begin = Clock::now();
            const ClassificationResult result = classifyOnce(bench::scene());
            classify = millis(Clock::now() - begin);
            check(result);
            matching = phaseMillis(phases.spans, ClassifyPhase::Pass);
        }
        const double floor = replayConcurrently(replay, threadCount);
        state.SetIterationTime(floor / 1e3);
        state.counters["concurrent_floor_ms"] = floor;
        state.counters["longest_call_ms"] = longestCall;
        state.counters["classify_ms"] = classify;
        state.counters["matching_ms"] = matching;
        state.counters["matching_over_floor"] = matching / floor;
        state.counters["classify_over_floor"] = classify / floor;
        state.counters["classify_over_longest_call"] = classify / longestCall;
    }
}

void registerAll()
{
    const int repetitions = smokeRun ? 1 : 11;
    const int allThreads = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    for (const auto& [name, function] :
         {std::pair{"classify", &classifyCall}, std::pair{"memory", &peakMemory},
          std::pair{"phases", &classifyPhases},
          std::pair{"floor_cvtColor", &cvtColorFloor}, std::pair{"floor_matchTemplate", &correlationFloor},
          std::pair{"floor_concurrent", &concurrentCorrelationFloor}}) {
        auto* b = benchmark::RegisterBenchmark(name, function);
        b->ArgName("threads")->Arg(1);
        // Two threads, as a small machine runs it; the smoke run checks one and all.
        if (!smokeRun)
            b->Arg(2);
        b->Arg(allThreads)->Iterations(1)->Repetitions(repetitions)->UseManualTime();
        b->Unit(benchmark::kMillisecond);
        if (!smokeRun)
            b->ReportAggregatesOnly(true);
    }
    auto* b = benchmark::RegisterBenchmark("second_look", &secondLookCost);
    b->ArgNames({"threads", "tilted"})->Args({1, 0})->Args({1, 1})->Args({allThreads, 0})->Args({allThreads, 1});
    b->Iterations(1)->Repetitions(repetitions)->UseManualTime()->Unit(benchmark::kMillisecond);
    if (!smokeRun)
        b->ReportAggregatesOnly(true);
    // One long run is the figure: thousands of calls each.
    benchmark::RegisterBenchmark("memory_growth", &memoryGrowth)
        ->ArgName("threads")
        ->Arg(1)
        ->Arg(allThreads)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv, smokeRun, registerAll);
}
