#include "ImageJobs.h"

#include "BoardReading.h"
#include "ImageLookahead.h"
#include "PixelBudget.h"

#include <BoardImageFile.h>

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace {

// One job on the calling thread, the next image read ahead.
class InTurn : public ImageJobs {
public:
    InTurn(const std::vector<ImageArgument>& inputs, const std::vector<PCBOfflineDataRef>& dataSets,
           const ClassifyOptions& options, int overlayWidth)
        : inputs(inputs), job(dataSets, options, overlayWidth), budget(options.maxPixels()), lookahead(inputs, budget)
    {
    }

    ~InTurn() override { budget.close(); }

    ImageOutcome take(std::size_t index, const std::function<void()>&) override
    {
        BudgetedBoard image = lookahead.take(index);
        ImageOutcome outcome = job.classify(inputs[index], std::move(image.image));
        budget.release(image.pixels);
        return outcome;
    }

private:
    const std::vector<ImageArgument>& inputs;
    ImageClassifier job;
    PixelBudget budget;
    ImageLookahead lookahead; // after the budget it reads within
};

// Several jobs on their own threads, each reading and classifying the next
// image not yet taken, at most a few images ahead of the one the caller
// waits for and within the pixel budget, so that the boards held stay few.
class SideBySide : public ImageJobs {
public:
    SideBySide(const std::vector<ImageArgument>& inputs, const std::vector<PCBOfflineDataRef>& dataSets,
               const ClassifyOptions& options, int overlayWidth, JobSplit split)
        : inputs(inputs), budget(options.maxPixels()), ahead(2 * static_cast<std::size_t>(split.jobs))
    {
        for (int i = 0; i < split.jobs; ++i)
            jobs.push_back(std::make_unique<ImageClassifier>(dataSets, options, overlayWidth));
        for (const auto& job : jobs)
            threads.emplace_back([this, job = job.get(), split] {
                omp_set_num_threads(split.threads); // this thread's calls only
                work(*job);
            });
    }

    ~SideBySide() override
    {
        {
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        budget.close();
        for (std::thread& thread : threads)
            thread.join();
    }

    ImageOutcome take(std::size_t index, const std::function<void()>& waiting) override
    {
        std::unique_lock lock(mutex);
        while (!changed.wait_for(lock, waitingInterval, [&] { return done.count(index) != 0; })) {
            lock.unlock();
            waiting();
            lock.lock();
        }
        auto [outcome, pixels] = std::move(done.at(index));
        done.erase(index);
        taken = index + 1;
        lock.unlock();
        budget.release(pixels);
        changed.notify_all();
        return std::move(outcome);
    }

private:
    void work(ImageClassifier& job)
    {
        for (std::unique_lock lock(mutex);;) {
            changed.wait(lock, [&] { return stopping || next >= inputs.size() || next < taken + ahead; });
            if (stopping || next >= inputs.size())
                return;
            const std::size_t index = next++;
            lock.unlock();
            std::optional<BudgetedBoard> image = loadInTurn(inputs[index], index, budget);
            if (!image)
                return; // the jobs are ending
            ImageOutcome outcome = job.classify(inputs[index], std::move(image->image));
            lock.lock();
            done.emplace(index, std::pair(std::move(outcome), image->pixels));
            changed.notify_all();
        }
    }

    static constexpr std::chrono::milliseconds waitingInterval{250};
    const std::vector<ImageArgument>& inputs;
    PixelBudget budget;
    const std::size_t ahead; // images started beyond the one the caller waits for
    std::vector<std::unique_ptr<ImageClassifier>> jobs;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0;  // the next image to start
    std::size_t taken = 0; // the images the caller has taken
    std::map<std::size_t, std::pair<ImageOutcome, std::uint64_t>> done; // with the pixels each holds
    bool stopping = false;
    std::vector<std::thread> threads; // last: they end before what they use
};

// The pixels of the first image whose header declares them; none when no
// image's header does.
std::optional<std::uint64_t> boardPixels(const std::vector<ImageArgument>& inputs)
{
    for (const ImageArgument& input : inputs)
        if (input.error.empty())
            if (const std::optional<std::uint64_t> pixels = declaredBoardPixels(input.path))
                return pixels;
    return std::nullopt;
}

// The jobs the run asks for, no more than it has images, and the
// threads shared out among them.
JobSplit sharing(int jobs, int threads, std::size_t images)
{
    jobs = static_cast<int>(std::min<std::size_t>(jobs, std::max<std::size_t>(images, 1)));
    return {jobs, std::max(threads / jobs, 1)};
}

} // namespace

JobSplit jobSplit(const ClassifyOptions& options, const std::vector<ImageArgument>& inputs, int threads)
{
    threads = std::max(threads, 1);
    if (options.jobs > 0)
        return sharing(options.jobs, threads, inputs.size());
    if (options.weights != WeightsPolicy::Fixed)
        return {1, threads};
    // Measured on 15 cores (docs/performance.md): 1280 x 960 boards ran
    // fastest as fifteen jobs of one thread, 20-megapixel ones as three or
    // four jobs of three to five threads, well ahead of one job of all
    // threads: a call gains from a thread for each few megapixels of its
    // board. Without a size, the board may be as large as any.
    constexpr std::uint64_t pixelsPerThread = 6'000'000;
    const std::uint64_t pixels = boardPixels(inputs).value_or(defaultMaxBoardPixels);
    const int perCall =
        static_cast<int>(std::min<std::uint64_t>((pixels + pixelsPerThread - 1) / pixelsPerThread, threads));
    return sharing(threads / std::max(perCall, 1), threads, inputs.size());
}

std::unique_ptr<ImageJobs> startImageJobs(const std::vector<ImageArgument>& inputs,
                                          const std::vector<PCBOfflineDataRef>& dataSets,
                                          const ClassifyOptions& options, int overlayWidth)
{
    const JobSplit split = jobSplit(options, inputs, omp_get_max_threads());
    if (split.jobs == 1)
        return std::make_unique<InTurn>(inputs, dataSets, options, overlayWidth);
    return std::make_unique<SideBySide>(inputs, dataSets, options, overlayWidth, split);
}
