// What the C interface costs beside the C++ call: the benchmark's
// 20-megapixel scene classified through pcb_classify and through
// PCBProductNumberClassifier::classify with the record decoded, over the same four data sets as
// files (both read them with the loader), with the weights fixed so that
// every call does the same work. The two records must be equal.
#include "BenchMain.h"
#include "BenchScene.h"

#include <ClassificationResult.h>
#include <PCBOfflineDataRef.h>
#include <PCBProductNumberClassifier.h>
#include <pcb_classifier.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Set while the arguments are parsed, before registerAll reads it to choose the number of
// repetitions.
bool smokeRun = false;
using Clock = std::chrono::steady_clock;

// The scene's data sets written once below the working directory, and
// removed when the program ends.
struct DataSetFolders {
    // The folders are numbered in list order, and both classifiers load them in that order, so
    // candidate 0 is the same product on both sides of the comparison.
    DataSetFolders()
    {
        // A run that ended without reaching the destructor leaves its folders behind; they must
        // not mix with the new ones.
        std::filesystem::remove_all(root);
        const std::vector<PCBOfflineDataRef> dataSets = bench::freshDataSets();
        for (std::size_t i = 0; i < dataSets.size(); ++i) {
            folders.push_back(root / std::to_string(i));
            saveOfflineData(folders.back(), dataSets[i]);
        }
    }
    ~DataSetFolders() { std::filesystem::remove_all(root); }

    // Made absolute once, so the destructor removes the same folder even if the working directory
    // changes meanwhile.
    const std::filesystem::path root = std::filesystem::absolute("c-interface-bench-data");
    std::vector<std::filesystem::path> folders;
};

// The first caller pays for generating and saving the data sets. That is sameRecords, so no
// benchmark's time includes it.
const DataSetFolders& dataSetFolders()
{
    static const DataSetFolders folders;
    return folders;
}

// Loads the files anew on each call, so no classifier inherits state from an earlier one.
PCBProductNumberClassifier cppClassifier()
{
    std::vector<PCBOfflineDataRef> references;
    for (const std::filesystem::path& folder : dataSetFolders().folders)
        references.push_back(loadOfflineData(folder));
    PCBProductNumberClassifier classifier(references);
    classifier.setWeightsPolicy(WeightsPolicy::Fixed);
    return classifier;
}

// Owns its classifier handle and frees it once, hence no copies.
struct CClassifier {
    CClassifier()
    {
        std::vector<pcb_dataset*> dataSets;
        for (const std::filesystem::path& folder : dataSetFolders().folders) {
            // Adds a null handle for the load to fill in. Its address is used only during that
            // call, so later growth of the vector does no harm.
            dataSets.emplace_back();
            if (pcb_dataset_load(folder.u8string().c_str(), &dataSets.back()) != PCB_OK)
                throw std::runtime_error(pcb_last_error());
        }
        const int created = pcb_classifier_create(dataSets.data(), dataSets.size(), &classifier);
        // The data set handles are released whether or not creation succeeded; the classifier is
        // used without them from here on.
        for (pcb_dataset* dataSet : dataSets)
            pcb_dataset_free(dataSet);
        if (created != PCB_OK || pcb_classifier_set_weights_policy(classifier, "fixed") != PCB_OK)
            throw std::runtime_error(pcb_last_error());
    }
    ~CClassifier() { pcb_classifier_free(classifier); }
    CClassifier(const CClassifier&) = delete;
    CClassifier& operator=(const CClassifier&) = delete;

    pcb_classifier* classifier = nullptr;
};

// Only pcb_classify lies between the two clock readings; copying the record and freeing the result
// stay out of `seconds`.
std::vector<unsigned char> classifyThroughC(pcb_classifier* classifier, const cv::Mat& scene, double& seconds)
{
    pcb_result* result = nullptr;
    const auto begin = Clock::now();
    const int code = pcb_classify(classifier, scene.data, scene.cols, scene.rows, scene.step, scene.channels(), "",
                                  0, 0, &result);
    seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    if (code != PCB_OK)
        throw std::runtime_error(pcb_last_error());
    const unsigned char* bytes = nullptr;
    std::size_t side = 0;
    pcb_result_record(result, &bytes, &side);
    // The record is square, one byte per cell: a side of 100 gives 10,000 bytes. It is copied out
    // before the result is freed.
    std::vector<unsigned char> record(bytes, bytes + side * side);
    pcb_result_free(result);
    return record;
}

// Loading happens before the loop, and manual timing counts only classify and the decoding.
void cppCall(benchmark::State& state)
{
    PCBProductNumberClassifier classifier = cppClassifier();
    const cv::Mat& scene = bench::scene();
    for (auto _ : state) {
        const auto begin = Clock::now();
        // A host reads the record back, as the C call does before it returns.
        const ClassificationResult result = decodeClassificationResult(classifier.classify(scene));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
        benchmark::DoNotOptimize(result.candidates.data());
    }
}

void cCall(benchmark::State& state)
{
    const CClassifier c;
    const cv::Mat& scene = bench::scene();
    for (auto _ : state) {
        double seconds = 0.0;
        benchmark::DoNotOptimize(classifyThroughC(c.classifier, scene, seconds).data());
        state.SetIterationTime(seconds);
    }
}

// Run once before the timings: both calls give the same record.
void sameRecords()
{
    PCBProductNumberClassifier cpp = cppClassifier();
    const CClassifier c;
    const cv::Mat expected = cpp.classify(bench::scene());
    double seconds = 0.0;
    // Compares length as well as content. total() counts elements, so the range is right for a
    // continuous record of single bytes.
    if (classifyThroughC(c.classifier, bench::scene(), seconds) !=
        std::vector<unsigned char>(expected.data, expected.data + expected.total()))
        throw std::logic_error("the C interface's record differs from the C++ call's");
}

void registerAll()
{
    // Discards progress lines; installed first because sameRecords already classifies.
    pcb_set_progress_line_sink([](const char*, void*) {}, nullptr);
    sameRecords();
    const int repetitions = smokeRun ? 1 : 11;
    for (const auto& [name, function] : {std::pair{"cpp_classify", &cppCall}, std::pair{"c_classify", &cCall}}) {
        auto* b = benchmark::RegisterBenchmark(name, function);
        // Each repetition enters the function again with a new classifier and times one call, so a
        // full run gives 11 timings per benchmark, whose median is the sixth in order.
        b->Iterations(1)->Repetitions(repetitions)->UseManualTime()->Unit(benchmark::kMillisecond);
        if (!smokeRun)
            b->ReportAggregatesOnly(true);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv, smokeRun, registerAll);
}
