#include <ScopedThreadCount.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

int countOf(ThreadPool pool)
{
    return pool == ThreadPool::OpenMP ? omp_get_max_threads() : cv::getNumThreads();
}

// Each pool takes the scope's count and gets its own back when the scope is
// left, also by an exception, while the other pool keeps its count.
TEST(ScopedThreadCount, SetsOnePoolForTheScopeAndRestoresIt)
{
    for (const ThreadPool pool : {ThreadPool::OpenMP, ThreadPool::OpenCV}) {
        SCOPED_TRACE(pool == ThreadPool::OpenMP ? "OpenMP" : "OpenCV");
        const ThreadPool other = pool == ThreadPool::OpenMP ? ThreadPool::OpenCV : ThreadPool::OpenMP;
        const ScopedThreadCount outer(3, pool);
        // An OpenCV built without a threading backend (as the Windows
        // build's is) runs on the calling thread alone, whatever it is told.
        if (pool == ThreadPool::OpenCV && countOf(pool) == 1)
            continue;
        const int otherBefore = countOf(other);
        {
            const ScopedThreadCount inner(1, pool);
            EXPECT_EQ(countOf(pool), 1);
            EXPECT_EQ(countOf(other), otherBefore);
        }
        EXPECT_EQ(countOf(pool), 3);
        try {
            const ScopedThreadCount failing(2, pool);
            throw std::runtime_error("left early");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(countOf(pool), 3);
    }
}

} // namespace
