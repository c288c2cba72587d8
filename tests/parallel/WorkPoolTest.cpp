#include "WorkPool.h"

#include "TestSupport.h"

#include <CarriedContext.h>
#include <ClassifyProbe.h>
#include <HeldLog.h>
#include <ZelFilelog.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

class WorkPoolTest : public WorkDirTest {};
// Run under ThreadSanitizer too.
class WorkPoolConcurrency : public WorkDirTest {};

// Jobs that each run loops, as the passes run their search rounds: every
// iteration runs once, at any pool size.
TEST_F(WorkPoolTest, EveryJobAndIterationRunsOnce)
{
    for (const int threads : {1, 2, 7}) {
        SCOPED_TRACE(threads);
        WorkPool pool(threads);
        std::vector<std::atomic<int>> runs(6 * 3 * 5);
        for (int job = 0; job < 6; ++job)
            pool.post([&, job] {
                for (int round = 0; round < 3; ++round)
                    pool.forEach(5, [&](int i) { ++runs[(job * 3 + round) * 5 + i]; });
            });
        pool.runAll();
        for (const auto& count : runs)
            EXPECT_EQ(count.load(), 1);
    }
}

// An iteration's error reaches the loop's caller once the loop is done.
TEST_F(WorkPoolTest, LoopRethrowsTheFirstErrorAfterEveryIteration)
{
    WorkPool pool(4);
    std::atomic<int> ran{0};
    EXPECT_THROW_MSG(pool.forEach(9,
                                  [&](int i) {
                                      ++ran;
                                      if (i == 3)
                                          throw std::runtime_error("iteration 3");
                                  }),
                     std::runtime_error, "iteration 3");
    EXPECT_EQ(ran.load(), 9);
}

// Iterations are claimed largest cost first, equal costs and no costs in
// index order: on one thread that is the order they run in.
TEST_F(WorkPoolTest, IterationsRunLargestCostFirst)
{
    struct Case {
        std::vector<double> costs;
        std::vector<int> order;
    };
    const Case cases[] = {
        {{1, 5, 5, 0, 3}, {1, 2, 4, 0, 3}},
        {{0, 0, 0}, {0, 1, 2}},
        {{-1, 2, 1e12}, {2, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.costs));
        WorkPool pool(1);
        std::vector<int> ran;
        pool.forEach(static_cast<int>(c.costs.size()), [&](int i) { ran.push_back(i); },
                     [&](int i) { return c.costs[i]; });
        EXPECT_EQ(ran, c.order);
    }
    WorkPool pool(1);
    std::vector<int> ran;
    pool.forEach(4, [&](int i) { ran.push_back(i); });
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
}

// Whatever order the iterations run in, the error is that of the lowest
// iteration that threw, as in a plain loop.
TEST_F(WorkPoolTest, LoopRethrowsTheErrorOfTheLowestFailingIteration)
{
    for (const int threads : {1, 2, 7}) {
        SCOPED_TRACE(threads);
        WorkPool pool(threads);
        EXPECT_THROW_MSG(pool.forEach(
                             12,
                             [](int i) {
                                 if (i % 3 == 2)
                                     throw std::runtime_error("iteration " + std::to_string(i));
                             },
                             [](int i) { return static_cast<double>(i); }),
                         std::runtime_error, "iteration 2");
    }
}

// Iterations on other threads run under the poster's carried context, as a
// pass's searches log into its hold and report its pass, also the loops of a
// job posted under it; the workers keep nothing of it afterwards.
TEST_F(WorkPoolTest, IterationsRunUnderThePostersHoldAndPass)
{
    using Body = std::function<void(int)>;
    const struct {
        const char* name;
        std::function<void(WorkPool&, const Body&)> run;
    } ways[] = {
        {"a loop", [](WorkPool& pool, const Body& body) { pool.forEach(8, body); }},
        {"a job's loop",
         [](WorkPool& pool, const Body& body) {
             pool.post([&pool, &body] { pool.forEach(8, body); });
             pool.runAll();
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        std::filesystem::remove_all(dir / "DebugMessage");
        WorkPool pool(4);
        HeldLog held;
        const CarriedContext pass5([&held](const CarriedContext::Work& work) {
            const ScopedLogHold hold(held);
            const ScopedProbePass pass(5);
            work();
        });
        std::vector<int> passes(8, -2);
        // The first four iterations wait for each other, so that every
        // thread of the pool runs one.
        std::mutex mutex;
        std::condition_variable arrived;
        int started = 0;
        const auto search = [&](const std::string& tag) {
            started = 0;
            return [&, tag](int i) {
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    if (++started <= 4) {
                        arrived.notify_all();
                        arrived.wait(lock, [&] { return started >= 4; });
                    }
                }
                passes[i] = ClassifyProbe::currentPass();
                ZelFilelog::put(tag, std::to_string(i));
            };
        };
        pass5.run([&] { way.run(pool, search("search")); });
        EXPECT_EQ(passes, std::vector<int>(8, 5));
        EXPECT_TRUE(logEntries().empty());
        held.release();
        EXPECT_EQ(logMessages("search").size(), 8u);

        way.run(pool, search("after"));
        EXPECT_EQ(passes, std::vector<int>(8, -1));
        EXPECT_EQ(logMessages("after").size(), 8u);
    }
}

// Pools made one after another borrow the same workers, and pools made at
// the same time on several threads get workers of their own: the process
// keeps as many workers as the most that pools held at one time, however
// many pools come and go.
TEST_F(WorkPoolConcurrency, WorkersOutliveThePoolsAndServeOneAfterAnother)
{
    constexpr int poolThreads = 5;
    constexpr int poolsAtOnce = 3;
    const auto runPools = [&] {
        std::mutex mutex;
        std::condition_variable lent;
        int pools = 0;
        std::vector<std::thread> callers;
        std::atomic<int> ran{0};
        for (int c = 0; c < poolsAtOnce; ++c)
            callers.emplace_back([&] {
                WorkPool pool(poolThreads);
                {
                    // Every pool holds its workers before any ends.
                    std::unique_lock<std::mutex> lock(mutex);
                    ++pools;
                    lent.notify_all();
                    lent.wait(lock, [&] { return pools == poolsAtOnce; });
                }
                pool.forEach(40, [&](int) { ++ran; });
            });
        for (std::thread& caller : callers)
            caller.join();
        EXPECT_EQ(ran.load(), poolsAtOnce * 40);
    };
    runPools();
    const int started = WorkPool::startedWorkerCount();
    EXPECT_GE(started, poolsAtOnce * (poolThreads - 1));
    for (int round = 0; round < 20; ++round) {
        runPools();
        WorkPool alone(poolThreads);
        alone.forEach(10, [](int) {});
    }
    EXPECT_EQ(WorkPool::startedWorkerCount(), started);
}

// The child of a fork has none of the parent's workers: its pools start
// their own and end as in the parent. A child that hangs is ended by an alarm.
// (Not one of the concurrency tests: ThreadSanitizer starts no threads in
// the child of a process with threads.)
TEST_F(WorkPoolTest, PoolInTheChildOfAForkEnds)
{
#ifdef _WIN32
    GTEST_SKIP() << "fork is POSIX's";
#else
    {
        WorkPool parent(4);
        parent.forEach(8, [](int) {});
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(20);
        std::atomic<int> ran{0};
        {
            WorkPool pool(4);
            pool.forEach(8, [&](int) { ++ran; });
        }
        ::_exit(ran.load() == 8 ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                : "exit status " + std::to_string(WEXITSTATUS(status)));
#endif
}
