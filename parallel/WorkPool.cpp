#include "WorkPool.h"

#include <ClassifyProbe.h>
#include <LogDiversion.h>

#include <algorithm>
#include <numeric>
#include <utility>

// Where a piece of work logs and whose pass it times: taken from the thread
// that posts it, set on the thread that runs it.
struct WorkPool::Context {
    LogDiversion* log = LogDiversion::active();
    int pass = ClassifyProbe::currentPass();

    template <typename Work>
    void run(Work&& work) const
    {
        const ScopedLogDiversion hold(log);
        const ScopedProbePass probePass(pass);
        work();
    }
};

struct WorkPool::Loop {
    const std::function<void(int)>* body = nullptr;
    Context context;
    std::vector<double> costs;    // by iteration
    std::vector<int> order;       // the iterations, largest cost first
    int claimed = 0;              // of `order`
    int finished = 0;
    int errorIndex = 0;           // of `error`
    std::exception_ptr error;     // of the lowest iteration that threw

    int count() const { return static_cast<int>(order.size()); }
    double nextCost() const { return costs[order[claimed]]; }
};

WorkPool::WorkPool(int threads)
{
    for (int i = 1; i < threads; ++i)
        workers.emplace_back([this] { work(); });
}

WorkPool::~WorkPool()
{
    {
        const std::lock_guard<std::mutex> guard(mutex);
        stopping = true;
    }
    changed.notify_all();
    for (std::thread& worker : workers)
        worker.join();
}

void WorkPool::post(std::function<void()> job)
{
    {
        const std::lock_guard<std::mutex> guard(mutex);
        jobs.push_back([context = Context{}, job = std::move(job)] { context.run(job); });
    }
    changed.notify_all();
}

bool WorkPool::runIteration(std::unique_lock<std::mutex>& lock, Loop& loop)
{
    if (loop.claimed == loop.count())
        return false;
    const int i = loop.order[loop.claimed++];
    if (loop.claimed == loop.count())
        loops.erase(std::find_if(loops.begin(), loops.end(), [&](const auto& l) { return l.get() == &loop; }));
    lock.unlock();
    std::exception_ptr error;
    try {
        loop.context.run([&] { (*loop.body)(i); });
    } catch (...) {
        error = std::current_exception();
    }
    lock.lock();
    if (error && (!loop.error || i < loop.errorIndex)) {
        loop.error = error;
        loop.errorIndex = i;
    }
    if (++loop.finished == loop.count())
        changed.notify_all();
    return true;
}

bool WorkPool::runAnyIteration(std::unique_lock<std::mutex>& lock)
{
    if (loops.empty())
        return false;
    const std::shared_ptr<Loop> loop = *std::max_element(
        loops.begin(), loops.end(), [](const auto& a, const auto& b) { return a->nextCost() < b->nextCost(); });
    return runIteration(lock, *loop);
}

void WorkPool::forEach(int count, const std::function<void(int)>& body, const std::function<double(int)>& cost)
{
    if (count <= 0)
        return;
    auto loop = std::make_shared<Loop>();
    loop->body = &body;
    loop->costs.assign(count, 0.0);
    if (cost)
        for (int i = 0; i < count; ++i)
            loop->costs[i] = cost(i);
    loop->order.resize(count);
    std::iota(loop->order.begin(), loop->order.end(), 0);
    std::stable_sort(loop->order.begin(), loop->order.end(),
                     [&costs = loop->costs](int a, int b) { return costs[a] > costs[b]; });
    std::unique_lock<std::mutex> lock(mutex);
    loops.push_back(loop);
    if (count > 1)
        changed.notify_all();
    while (loop->finished < loop->count()) {
        if (runIteration(lock, *loop) || runAnyIteration(lock))
            continue;
        changed.wait(lock);
    }
    if (loop->error)
        std::rethrow_exception(loop->error);
}

bool WorkPool::runAnything(std::unique_lock<std::mutex>& lock)
{
    if (jobs.empty())
        return runAnyIteration(lock);
    const std::function<void()> job = std::move(jobs.front());
    jobs.pop_front();
    ++jobsRunning;
    lock.unlock();
    job();
    lock.lock();
    if (--jobsRunning == 0)
        changed.notify_all();
    return true;
}

void WorkPool::work()
{
    std::unique_lock<std::mutex> lock(mutex);
    while (runAnything(lock) || !stopping)
        if (loops.empty() && jobs.empty() && !stopping)
            changed.wait(lock);
}

void WorkPool::runAll()
{
    std::unique_lock<std::mutex> lock(mutex);
    while (runAnything(lock) || jobsRunning > 0)
        if (loops.empty() && jobs.empty() && jobsRunning > 0)
            changed.wait(lock);
}
