#pragma once

// A benchmark program's main: "--smoke" runs each benchmark once on a small
// budget (the suite's smoke tests), every other argument is Google
// Benchmark's own.

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <vector>

namespace bench {

inline int runBenchmarks(int argc, char** argv, bool& smokeRun, const std::function<void()>& registerAll)
{
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0)
            smokeRun = true;
        else
            args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
