#include "ImageJobs.h"

#include "BoardReading.h"
#include "ImageLookahead.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// One job on the calling thread, the next image read ahead.
class InTurn : public ImageJobs {
public:
    InTurn(const std::vector<ImageArgument>& inputs, const std::vector<PCBOfflineDataRef>& dataSets,
           const ClassifyOptions& options, int overlayWidth)
        : inputs(inputs), job(dataSets, options, overlayWidth), lookahead(inputs, options.maxPixels())
    {
    }

    ImageOutcome take(std::size_t index, const std::function<void()>&) override
    {
        return job.classify(inputs[index], lookahead.take(index));
    }

private:
    const std::vector<ImageArgument>& inputs;
    ImageClassifier job;
    ImageLookahead lookahead;
};

// Several jobs on their own threads, each reading and classifying the next
// image not yet taken, at most a few images ahead of the one the caller
// waits for, so that the boards held stay few.
class SideBySide : public ImageJobs {
public:
    SideBySide(const std::vector<ImageArgument>& inputs, const std::vector<PCBOfflineDataRef>& dataSets,
               const ClassifyOptions& options, int overlayWidth, int jobs)
        : inputs(inputs), maxPixels(options.maxPixels()), ahead(2 * static_cast<std::size_t>(jobs))
    {
        for (int i = 0; i < jobs; ++i)
            this->jobs.push_back(std::make_unique<ImageClassifier>(dataSets, options, overlayWidth));
        for (const auto& job : this->jobs)
            threads.emplace_back([this, job = job.get()] { work(*job); });
    }

    ~SideBySide() override
    {
        {
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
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
        ImageOutcome outcome = std::move(done.at(index));
        done.erase(index);
        taken = index + 1;
        lock.unlock();
        changed.notify_all();
        return outcome;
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
            ImageOutcome outcome = job.classify(inputs[index], loadBoard(inputs[index], maxPixels));
            lock.lock();
            done.emplace(index, std::move(outcome));
            changed.notify_all();
        }
    }

    static constexpr std::chrono::milliseconds waitingInterval{250};
    const std::vector<ImageArgument>& inputs;
    const std::uint64_t maxPixels;
    const std::size_t ahead; // images started beyond the one the caller waits for
    std::vector<std::unique_ptr<ImageClassifier>> jobs;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0;  // the next image to start
    std::size_t taken = 0; // the images the caller has taken
    std::map<std::size_t, ImageOutcome> done;
    bool stopping = false;
    std::vector<std::thread> threads; // last: they end before what they use
};

} // namespace

int jobCount(const ClassifyOptions& options)
{
    if (options.jobs > 0)
        return options.jobs;
    if (options.weights != WeightsPolicy::Fixed)
        return 1;
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    // Measured on 15 cores: four jobs ran fastest of 1, 2, 4 and 15, as each
    // call already spreads its passes over the cores.
    return std::clamp(cores, 1, 4);
}

std::unique_ptr<ImageJobs> startImageJobs(const std::vector<ImageArgument>& inputs,
                                          const std::vector<PCBOfflineDataRef>& dataSets,
                                          const ClassifyOptions& options, int overlayWidth)
{
    const int jobs = static_cast<int>(std::min<std::size_t>(jobCount(options), std::max<std::size_t>(inputs.size(), 1)));
    if (jobs == 1)
        return std::make_unique<InTurn>(inputs, dataSets, options, overlayWidth);
    return std::make_unique<SideBySide>(inputs, dataSets, options, overlayWidth, jobs);
}
