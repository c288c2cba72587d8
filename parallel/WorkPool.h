#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The threads of one classify call: the calling thread and `threads` - 1
// workers, lent to the pool for its lifetime and handed back when it ends, so
// that nothing of ours runs between calls. The workers themselves live until
// the process ends and serve one pool after another: a thread that ends
// leaves OpenCV's and TBB's per-thread state behind, so starting threads for
// every call would grow the process without bound, while a fixed set of
// threads keeps that state bounded. A thread without work sleeps on a
// condition variable; nothing spins.
//
// Work comes as jobs (a whole piece, such as one match pass) and as loops
// posted by a job (such as one round of searches). The matching ends with its
// slowest pass, a chain of rounds each as long as its slowest search, while
// the other passes fill the threads around it. So a thread without work
// takes a new job before loop iterations: every pass starts at once, none
// waits behind the others' searches. And of all loops it takes the iteration
// of largest estimated cost first (longest processing time first): long
// searches start early and the last ones left are short, so that no round
// ends on one busy thread while the others sleep. A job waiting for its loop
// runs its own iterations first, then those of other loops; never another
// job, so that a job's stack holds one iteration at most.
//
// Each piece of work runs under the carried context (CarriedContext) of the
// thread that posted it.
class WorkPool {
public:
    explicit WorkPool(int threads);
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    int threadCount() const { return static_cast<int>(workers.size()) + 1; }

    // The workers started so far in this process: as many as the most that
    // pools held at one time.
    static int startedWorkerCount();

    // Queues a job. A job must not throw: it keeps its own error.
    void post(std::function<void()> job);
    // The calling thread takes part until every job and loop has run.
    void runAll();
    // Runs body(i) for i in [0, count), the calling thread included, largest
    // cost(i) first (equal costs, and no `cost`, in index order), and returns
    // when all have run; the exception of the lowest i that threw is rethrown
    // here after every iteration has run, as a plain loop would have thrown.
    void forEach(int count, const std::function<void(int)>& body, const std::function<double(int)>& cost = {});

private:
    struct Loop;
    class Worker;
    class Workers;

    void work();
    // Lets the workers finish what is queued and waits until they have left.
    void stop();
    // Claims and runs one iteration of `loop`; false when none is left to claim.
    bool runIteration(std::unique_lock<std::mutex>& lock, Loop& loop);
    // Claims and runs the costliest iteration left in any loop (the earliest
    // loop among equals); false when none is left.
    bool runAnyIteration(std::unique_lock<std::mutex>& lock);
    // One job, else one iteration of any loop; false when there is neither.
    bool runAnything(std::unique_lock<std::mutex>& lock);

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Loop>> loops; // loops with iterations left to claim
    std::deque<std::function<void()>> jobs;
    std::size_t jobsRunning = 0;
    bool stopping = false;
    std::vector<Worker*> workers; // lent to this pool until it ends
};
