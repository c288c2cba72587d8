#pragma once

#include <exception>
#include <mutex>

// Runs body(i) for i in [0, count) in one OpenMP loop with static schedule.
// An exception must not leave an OpenMP region (the runtime would end the
// process), so each iteration catches its own; the loop runs to its end and
// the first exception caught is rethrown on the calling thread.
template <typename Body>
void parallelFor(int count, Body&& body)
{
    std::exception_ptr first;
    std::mutex firstMutex;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < count; ++i) {
        try {
            body(i);
        } catch (...) {
            const std::lock_guard<std::mutex> guard(firstMutex);
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}
