#include "WorkPool.h"

#include "CarriedContext.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <thread>
#include <utility>

#ifndef _WIN32
#include <pthread.h>
#endif

struct WorkPool::Loop {
    const std::function<void(int)>* body = nullptr;
    CarriedContext context = CarriedContext::current(); // the poster's
    std::vector<double> costs;    // by iteration
    std::vector<int> order;       // the iterations, largest cost first
    int claimed = 0;              // of `order`
    int finished = 0;
    int errorIndex = 0;           // of `error`
    std::exception_ptr error;     // of the lowest iteration that threw

    int count() const { return static_cast<int>(order.size()); }
    double nextCost() const { return costs[order[claimed]]; }
};

// A thread that works for one pool at a time.
class WorkPool::Worker {
public:
    WorkPool* pool = nullptr; // the pool it is lent to; none while idle
    std::condition_variable lent;
};

// Every worker of the process; the idle ones wait to be lent. Never
// destroyed, and its threads never end: they sleep until the process ends.
class WorkPool::Workers {
public:
    static Workers& instance()
    {
        static Workers* const workers = new Workers;
        return *workers;
    }

    Workers()
    {
#ifndef _WIN32
        // The child of a fork has only the thread that forked: it starts
        // without workers, and with the lock free.
        pthread_atfork([] { instance().mutex.lock(); }, [] { instance().mutex.unlock(); },
                       [] { instance().forgetAfterFork(); });
#endif
    }

    // An idle worker, or a new one when none is idle, now working for `pool`.
    Worker* lend(WorkPool& pool)
    {
        const std::lock_guard<std::mutex> guard(mutex);
        if (idle.empty()) {
            all.push_back(std::make_unique<Worker>());
            Worker* worker = all.back().get();
            worker->pool = &pool;
            try {
                std::thread([this, worker] { serve(*worker); }).detach();
            } catch (...) {
                all.pop_back();
                throw;
            }
            return worker;
        }
        Worker* worker = idle.back();
        idle.pop_back();
        worker->pool = &pool;
        worker->lent.notify_one();
        return worker;
    }

    // Returns once each of `workers` has left `pool`.
    void awaitReturn(const WorkPool& pool, const std::vector<Worker*>& workers)
    {
        std::unique_lock<std::mutex> lock(mutex);
        returned.wait(lock, [&] {
            return std::none_of(workers.begin(), workers.end(), [&](const Worker* w) { return w->pool == &pool; });
        });
    }

    int started()
    {
        const std::lock_guard<std::mutex> guard(mutex);
        return static_cast<int>(all.size());
    }

private:
    // The workers' threads stayed in the parent; their records are left as
    // they are, since pools copied from the parent may still name them.
    void forgetAfterFork()
    {
        for (std::unique_ptr<Worker>& worker : all)
            static_cast<void>(worker.release());
        all.clear();
        idle.clear();
        mutex.unlock();
    }

    void serve(Worker& worker)
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            worker.lent.wait(lock, [&] { return worker.pool != nullptr; });
            WorkPool& pool = *worker.pool;
            lock.unlock();
            pool.work();
            lock.lock();
            worker.pool = nullptr;
            idle.push_back(&worker);
            returned.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable returned;
    std::vector<std::unique_ptr<Worker>> all;
    std::vector<Worker*> idle;
};

WorkPool::WorkPool(int threads)
{
    workers.reserve(static_cast<std::size_t>(std::max(threads - 1, 0)));
    try {
        for (int i = 1; i < threads; ++i)
            workers.push_back(Workers::instance().lend(*this));
    } catch (...) {
        stop();
        throw;
    }
}

WorkPool::~WorkPool()
{
    stop();
}

void WorkPool::stop()
{
    {
        const std::lock_guard<std::mutex> guard(mutex);
        stopping = true;
    }
    changed.notify_all();
    Workers::instance().awaitReturn(*this, workers);
}

int WorkPool::startedWorkerCount()
{
    return Workers::instance().started();
}

void WorkPool::post(std::function<void()> job)
{
    {
        const std::lock_guard<std::mutex> guard(mutex);
        jobs.push_back([context = CarriedContext::current(), job = std::move(job)] { context.run(job); });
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
