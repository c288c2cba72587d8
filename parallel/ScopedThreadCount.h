#pragma once

#include <omp.h>
#include <opencv2/core/utility.hpp>

// The thread pools a process sizes: OpenMP's team, which the stretching and
// the teacher's loops use, and OpenCV's own threads inside its calls.
enum class ThreadPool { OpenMP, OpenCV };

// Sets one pool's thread count for one scope and restores the previous one on
// leaving it, also when an exception or a fatal assertion leaves early.
class ScopedThreadCount {
public:
    explicit ScopedThreadCount(int threads, ThreadPool pool = ThreadPool::OpenMP) : pool(pool), previous(count(pool))
    {
        set(pool, threads);
    }
    ~ScopedThreadCount() { set(pool, previous); }
    ScopedThreadCount(const ScopedThreadCount&) = delete;
    ScopedThreadCount& operator=(const ScopedThreadCount&) = delete;

private:
    static int count(ThreadPool pool) { return pool == ThreadPool::OpenMP ? omp_get_max_threads() : cv::getNumThreads(); }
    static void set(ThreadPool pool, int threads)
    {
        if (pool == ThreadPool::OpenMP)
            omp_set_num_threads(threads);
        else
            cv::setNumThreads(threads);
    }

    const ThreadPool pool;
    const int previous;
};
