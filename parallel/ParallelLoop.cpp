#include "ParallelLoop.h"
#include "ScopedThreadCount.h"

#include <PCBTeaching.h>

void runOnThreads(int count, const std::function<void(int)>& body)
{
    // One OpenCV call per thread: OpenCV's own threads would only compete
    // with the loop's.
    const ScopedThreadCount openCvThreads(1, ThreadPool::OpenCV);
    parallelFor(count, body);
}
